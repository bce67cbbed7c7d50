/*
 * Shows the program's message, question, port, file and folder dialogs with Qt and turns their
 * results into the framework's types. Each QtDialogs method passes its work to onGuiThread, which
 * runs it directly or has the GUI thread run it while the caller waits. A shared flag, set by
 * DialogsAnsweredAsCancelled, makes calls from other threads return an empty answer instead.
 */
#include "app/window/WindowDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>

#include "app/window/QtText.h"

namespace kestra::window {
namespace {

// Atomic because worker threads read it while the GUI thread may change it.
std::atomic<bool> cancelOtherThreads{false};

// Runs the dialog on the GUI thread; another thread waits there for its answer.
template <class Dialog>
auto onGuiThread(Dialog dialog) -> decltype(dialog()) {
  // Needed for more than speed: a blocking queued call to the thread's own event loop would
  // deadlock.
  if (QThread::currentThread() == qApp->thread()) return dialog();
  // The value-initialised answer is what cancelled means: no value for an optional, false for a
  // question, an empty string for a folder.
  decltype(dialog()) answer{};
  if (cancelOtherThreads) return answer;
  // The lambda captures the caller's locals by reference, which holds only because the caller is
  // blocked until it has run.
  QMetaObject::invokeMethod(qApp, [&] {
    // Checked again because the flag may have been set while the call waited in the queue.
    if (!cancelOtherThreads) answer = dialog();
  }, Qt::BlockingQueuedConnection);
  return answer;
}

void messageBox(QMessageBox::Icon icon, const char* title, const Varnu::Str& text) {
  onGuiThread([&] {
    QMessageBox box(icon, QString::fromLatin1(title), qt(text), QMessageBox::Ok, QApplication::activeWindow());
    // Keeps Qt from reading markup into a text that contains angle brackets.
    box.setTextFormat(Qt::PlainText);
    return box.exec();
  });
}

std::optional<Varnu::Str> portDialog(const Varnu::PortChoice& choice) {
  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(qt(choice.caption));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(plainLabel(new QLabel(qt(choice.firstLine))));
  layout->addWidget(plainLabel(new QLabel(qt(choice.secondLine))));
  auto* ports = new QComboBox;
  for (const Varnu::Str& port : choice.ports) ports->addItem(qt(port));
  layout->addWidget(ports);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(qt(choice.okButton), QDialogButtonBox::AcceptRole);
  buttons->addButton(qt(choice.cancelButton), QDialogButtonBox::RejectRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  // With an empty port list the current index is -1, so even the OK button gives no port.
  if (dialog.exec() != QDialog::Accepted || ports->currentIndex() < 0) return std::nullopt;
  return str(ports->currentText());
}

std::optional<Varnu::FileChoice> fileDialog(const Varnu::FileRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), qt(request.title), qt(request.initialFolder));
  // AnyFile also accepts a name that does not exist yet; the check further down asks only for an
  // existing folder.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const QStringList filters = qtNameFilters(request.filter);
  dialog.setNameFilters(filters);
  // The request counts filters from 1, the Qt list from 0. A number out of range leaves the
  // dialog's own first choice.
  if (request.filterIndex >= 1 && request.filterIndex <= filters.size())
    dialog.selectNameFilter(filters[request.filterIndex - 1]);
  if (!request.fileName.empty()) dialog.selectFile(qt(request.fileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().first();
  if (!QFileInfo(chosen).absoluteDir().exists()) return std::nullopt;
  // Back to counting from 1; a filter not found in the list gives -1 + 1 = 0.
  return Varnu::FileChoice{str(chosen), int(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

}  // namespace

// exchange sets the flag and keeps its former value in one step, so when two of these are nested,
// the end of the inner one leaves the flag set.
DialogsAnsweredAsCancelled::DialogsAnsweredAsCancelled() : previous_(cancelOtherThreads.exchange(true)) {}

DialogsAnsweredAsCancelled::~DialogsAnsweredAsCancelled() { cancelOtherThreads = previous_; }

void showExceptionBox(const Varnu::Str& message) { Varnu::userDialogs().error(message); }

// Takes the parts in pairs and drops a last one without a partner. "Programs
// (*.bin)|*.bin;*.hex|All files|*.*" becomes "Programs (*.bin *.hex)" and "All files (*)".
QStringList qtNameFilters(const Varnu::Str& filter) {
  const QStringList parts = qt(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    // Removes a pattern already written at the end of the description, which would otherwise
    // appear twice.
    description.remove(QRegularExpression(QStringLiteral("\\s*\\([^)]*\\)\\s*$")));
    QStringList patterns = parts[i + 1].split(u';');
    patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
    filters << description + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters;
}

void QtDialogs::infoBox(const Varnu::Str& text) { messageBox(QMessageBox::NoIcon, "Info", text); }
void QtDialogs::information(const Varnu::Str& text) { messageBox(QMessageBox::Information, "Information", text); }
void QtDialogs::error(const Varnu::Str& text) { messageBox(QMessageBox::Critical, "Error", text); }
void QtDialogs::warning(const Varnu::Str& text) { messageBox(QMessageBox::Warning, "Warning", text); }

std::optional<Varnu::Str> QtDialogs::choosePort(const Varnu::PortChoice& choice) {
  return onGuiThread([&] { return portDialog(choice); });
}

bool QtDialogs::askOkCancel(const Varnu::Str& caption, const Varnu::Str& text) {
  return onGuiThread([&] {
    QMessageBox box(QMessageBox::Question, qt(caption), qt(text), QMessageBox::Ok | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // Closing the box without a button counts as Cancel and gives false.
    return box.exec() == QMessageBox::Ok;
  });
}

std::optional<Varnu::Str> QtDialogs::inputBox(const Varnu::Str& caption, const Varnu::Str& prompt,
                                              const Varnu::Str& initial) {
  return onGuiThread([&]() -> std::optional<Varnu::Str> {
    bool ok = false;
    const QString text = QInputDialog::getText(QApplication::activeWindow(), qt(caption), qt(prompt),
                                               QLineEdit::Normal, qt(initial), &ok);
    // The ok flag tells a cancelled box from an empty text that was confirmed.
    if (!ok) return std::nullopt;
    return str(text);
  });
}

std::optional<Varnu::FileChoice> QtDialogs::openFile(const Varnu::FileRequest& request) {
  return onGuiThread([&] { return fileDialog(request); });
}

Varnu::Str QtDialogs::chooseFolder(const Varnu::Str& title, const Varnu::Str& initial) {
  return onGuiThread([&] {
    // A start folder that does not exist is replaced by an empty path, which leaves the choice to
    // Qt. Cancelling returns an empty string.
    const QString start = QDir(qt(initial)).exists() ? qt(initial) : QString();
    return str(QFileDialog::getExistingDirectory(QApplication::activeWindow(), qt(title), start));
  });
}

}  // namespace kestra::window
