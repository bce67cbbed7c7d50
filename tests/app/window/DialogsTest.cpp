// The Qt dialogs: a call from a worker thread is answered on the GUI thread, and the file
// filters keep their order with "*.*" matching every file.
#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "WindowTestSupport.h"
#include "app/window/WindowDialogs.h"

namespace {

TEST(QtDialogs, AWorkerThreadsQuestionIsAnsweredOnTheGuiThread) {
  windowtest::application();
  kestra::window::QtDialogs dialogs;
  std::atomic<int> answer{-1};
  QThread* boxThread = nullptr;
  // The user: runs inside the box's own modal loop on the GUI thread.
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      boxThread = box->thread();
      box->button(QMessageBox::Ok)->click();
    }
  });
  user.start(5);
  std::thread worker([&] { answer = dialogs.askOkCancel(Varnu::Str(u"Caption"), Varnu::Str(u"Go on?")) ? 1 : 0; });
  while (answer == -1) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(boxThread, QCoreApplication::instance()->thread());
}

TEST(QtDialogs, FiltersBecomeQtNameFiltersInOrder) {
  EXPECT_EQ(kestra::window::qtNameFilters(Varnu::Str(u"Tavrix Binary File (*.tvxb)|*.tvxb|All Files (*.*)|*.*")),
            (QStringList{"Tavrix Binary File (*.tvxb)", "All Files (*)"}));
}

}  // namespace
