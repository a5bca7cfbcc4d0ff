// Work run on the thread pool: its value comes back, and whatever it throws comes back
// as the caller's one error type, an empty text included.
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

#include "app/core/store/background.h"
#include "tests/app/core/await.h"

namespace marrowvane {
namespace {

// The error type every test names as the one its caller receives; it takes its text through the
// inherited runtime_error constructors.
class CallerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A subtype of CallerError, used to check that a thrown subtype reaches the caller as itself and
// is not rebuilt as the base type.
class CallerErrorDetail : public CallerError {
 public:
  using CallerError::CallerError;
};

// Thrown with no text at all, as a failing library sometimes does.
class Silent : public std::exception {
 public:
  const char* what() const noexcept override { return ""; }
};

TEST(RunInBackgroundAs, HandsBackTheValueComputedOffTheCallersThread) {
  QThread* caller = QThread::currentThread();
  // Gives 7 only when the lambda runs on a thread other than the test's, so -1 would show the work
  // ran inline.
  auto work = [caller] { return QThread::currentThread() != caller ? 7 : -1; };
  EXPECT_EQ(test::Await(runInBackgroundAs<CallerError>(std::move(work))), 7);
  bool ran = false;
  // A job returning nothing: the second Await checks that void work also runs to completion before
  // the wait ends.
  auto sideEffect = [&ran] { ran = true; };
  test::Await(runInBackgroundAs<CallerError>(std::move(sideEffect)));
  EXPECT_TRUE(ran);
}

TEST(RunInBackgroundAs, EveryFailureReachesTheCallerAsItsErrorWithTheSameText) {
  struct Case {
    const char* name;
    std::function<int()> work;
    std::string text;
  };
  // Each case pairs a throwing job with the text the caller must see; the two empty-text cases
  // check that an empty what() stays empty.
  const Case cases[] = {
      {"another error type", [] () -> int { throw std::invalid_argument("bad page"); }, "bad page"},
      {"an empty text", [] () -> int { throw Silent(); }, ""},
      {"an empty runtime_error", [] () -> int { throw std::runtime_error(""); }, ""},
      {"the caller's own type", [] () -> int { throw CallerError("no room"); }, "no room"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copied because cases is const while the call takes its job by move.
    auto work = c.work;
    try {
      test::Await(runInBackgroundAs<CallerError>(std::move(work)));
      // Reached only if Await returned normally, which would mean the failure was lost.
      ADD_FAILURE() << "a failed job reached its caller as a success";
    } catch (const CallerError& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
    }
  }
}

TEST(RunInBackgroundAs, AVoidJobThatFailsWithoutTextIsStillAFailure) {
  auto work = [] { throw Silent(); };
  EXPECT_THROW(test::Await(runInBackgroundAs<CallerError>(std::move(work))), CallerError);
}

TEST(RunInBackgroundAs, ASubtypeOfTheCallersErrorKeepsItsType) {
  auto work = []() -> int { throw CallerErrorDetail("detail"); };
  // Passes only if the caught object is a CallerErrorDetail, not a plain CallerError carrying the
  // same text.
  EXPECT_THROW(test::Await(runInBackgroundAs<CallerError>(std::move(work))), CallerErrorDetail);
}

}  // namespace
}  // namespace marrowvane
