#include "runner/native_services.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace {

// A binary that links the runner loads the OCR runtime only when its start-up says so,
// not in a static initializer before main.
TEST(NativeServices, TheOcrRuntimeIsLoadedInTheStartUpOrderNotBeforeMain) {
  QProcess probe;
  probe.start(START_ORDER_PROBE, {});
  ASSERT_TRUE(probe.waitForFinished(30000)) << probe.errorString().toStdString();
  const QString output = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
  EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
  const QString after = RUNTIME_BESIDE_PROBE ? "1" : "0";
  EXPECT_EQ(output, "at main: runtime 0, environment 0; after start-up: runtime " + after);
}

}  // namespace
