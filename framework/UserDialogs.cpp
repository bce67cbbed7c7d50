#include "framework/UserDialogs.h"

#include <atomic>

#include "framework/HeadlessDialogs.h"

namespace Varnu {
namespace {

HeadlessDialogs headlessDialogs;
std::atomic<UserDialogs*> installed{&headlessDialogs};

}  // namespace

UserDialogs& userDialogs() { return *installed.load(); }

void setUserDialogs(UserDialogs* dialogs) { installed.store(dialogs ? dialogs : &headlessDialogs); }

void showInfoBox(const Str& text) { userDialogs().infoBox(text); }
void showInformation(const Str& text) { userDialogs().information(text); }
void showError(const Str& text) { userDialogs().error(text); }
void showWarning(const Str& text) { userDialogs().warning(text); }
Str showInputBox(const Str& caption, const Str& prompt, const Str& defaultText) {
  return userDialogs().inputBox(caption, prompt, defaultText).value_or(defaultText);
}

}  // namespace Varnu
