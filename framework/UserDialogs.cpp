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

}  // namespace Varnu
