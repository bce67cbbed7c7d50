#pragma once
// A UserDialogs double: installs itself for its lifetime, records every box (from any thread)
// and can run a scripted "user" while a box is open, standing in for what happens before the
// user presses OK. Input boxes take their scripted answers in order (nothing scripted cancels)
// and are recorded with their prompt.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/UserDialogs.h"

namespace testsupport {

class RecordingDialogs : public Varnu::UserDialogs {
 public:
  enum class Box { InfoBox, Information, Error, Warning, Question, InputBox };
  struct Shown {
    Box box;
    Varnu::Str text;
    bool operator==(const Shown&) const = default;
  };

  RecordingDialogs() : previous_(&Varnu::userDialogs()) { Varnu::setUserDialogs(this); }
  ~RecordingDialogs() override { Varnu::setUserDialogs(previous_); }
  RecordingDialogs(const RecordingDialogs&) = delete;
  RecordingDialogs& operator=(const RecordingDialogs&) = delete;

  void infoBox(const Varnu::Str& text) override { show(Box::InfoBox, text); }
  void information(const Varnu::Str& text) override { show(Box::Information, text); }
  void error(const Varnu::Str& text) override { show(Box::Error, text); }
  void warning(const Varnu::Str& text) override { show(Box::Warning, text); }
  bool confirmWarning(const Varnu::Str& text) override {
    show(Box::Question, text);
    std::lock_guard<std::mutex> guard(lock_);
    return answer_;
  }

  // What the "user" answers the questions: OK (true) or Cancel (false, the default).
  void answerQuestions(bool ok) {
    std::lock_guard<std::mutex> guard(lock_);
    answer_ = ok;
  }

  std::optional<Varnu::Str> inputBox(const Varnu::Str& caption, const Varnu::Str& prompt, const Varnu::Str&) override {
    std::optional<Varnu::Str> answer;
    {
      std::lock_guard<std::mutex> guard(lock_);
      captions_.push_back(caption);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    show(Box::InputBox, prompt);
    return answer;
  }

  // The next input box is answered with the text; std::nullopt cancels it.
  void answerInput(std::optional<Varnu::Str> text) {
    std::lock_guard<std::mutex> guard(lock_);
    answers_.push_back(std::move(text));
  }
  std::vector<Varnu::Str> inputCaptions() const {
    std::lock_guard<std::mutex> guard(lock_);
    return captions_;
  }

  // Runs on the caller's thread for every box, after it is recorded and before it returns.
  void whileShown(std::function<void(const Shown&)> user) {
    std::lock_guard<std::mutex> guard(lock_);
    user_ = std::move(user);
  }

  std::vector<Shown> shown() const {
    std::lock_guard<std::mutex> guard(lock_);
    return shown_;
  }

  // The texts of one kind of box, in the order they were shown.
  std::vector<Varnu::Str> texts(Box box) const {
    std::vector<Varnu::Str> result;
    for (const Shown& each : shown())
      if (each.box == box) result.push_back(each.text);
    return result;
  }

 private:
  void show(Box box, const Varnu::Str& text) {
    std::function<void(const Shown&)> user;
    {
      std::lock_guard<std::mutex> guard(lock_);
      shown_.push_back({box, text});
      user = user_;
    }
    if (user) user({box, text});
  }

  Varnu::UserDialogs* previous_;
  mutable std::mutex lock_;
  std::vector<Shown> shown_;
  std::deque<std::optional<Varnu::Str>> answers_;
  std::vector<Varnu::Str> captions_;
  std::function<void(const Shown&)> user_;
  bool answer_ = false;
};

}  // namespace testsupport
