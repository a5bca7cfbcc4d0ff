// One program per Documents folder, between real processes: this binary starts itself
// again as the later start, or as a first one that is then killed.
#include "runner/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "test_support.h"

using namespace marrowvane;
using marrowvane::test::RunFor;
using marrowvane::test::RunUntil;

namespace {

constexpr char kRole[] = "MARROWVANE_INSTANCE_ROLE";
constexpr char kFolder[] = "MARROWVANE_INSTANCE_FOLDER";
constexpr char kRuntime[] = "MARROWVANE_INSTANCE_RUNTIME";

// The second process: claims the folder it is given and prints the outcome; as
// "hold" it then stays, answering later starts, until it is killed.
TEST(SingleInstanceProcess, ClaimsTheFolderItIsGiven) {
  const QByteArray role = qgetenv(kRole);
  if (role.isEmpty()) GTEST_SKIP() << "runs only as the second process of the tests below";
  // The same user session as the first: its runtime folder, not this test's private one.
  qputenv("XDG_RUNTIME_DIR", qgetenv(kRuntime));
  SingleInstance instance(QString::fromUtf8(qgetenv(kFolder)));
  const SingleInstance::Claim claim = instance.claim(std::chrono::seconds(5));
  std::printf("claim %d\n", int(claim));
  if (!instance.failure().isEmpty()) std::printf("failure %s\n", qPrintable(instance.failure()));
  std::fflush(stdout);
  if (role != "hold") return;
  instance.setActivationHandler([] {
    std::printf("activated\n");
    std::fflush(stdout);
  });
  RunFor(std::chrono::seconds(60));
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(documents.isValid()); }
  void TearDown() override {
    for (QProcess* process : processes) {
      process->kill();
      process->waitForFinished();
      delete process;
    }
  }

  // This binary again, as the second process on |folder|.
  QProcess& start(const char* role, const QString& folder) {
    auto* process = new QProcess;
    processes.push_back(process);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kRole, role);
    environment.insert(kFolder, folder);
    environment.insert(kRuntime, qEnvironmentVariable("XDG_RUNTIME_DIR"));
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SingleInstanceProcess.ClaimsTheFolderItIsGiven")});
    EXPECT_TRUE(process->waitForStarted());
    return *process;
  }
  // What |process| printed, once it ended; the event loop runs meanwhile, so this
  // process answers its requests.
  static QByteArray outputAtEnd(QProcess& process) {
    EXPECT_TRUE(RunUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20)));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
  }
  static QByteArray claimLine(SingleInstance::Claim claim) { return "claim " + QByteArray::number(int(claim)) + "\n"; }

  QTemporaryDir documents;
  std::vector<QProcess*> processes;
};

TEST_F(SingleInstanceTest, ALaterStartOnTheSameFolderBringsTheFirstForwardAndEnds) {
  SingleInstance first(documents.path());
  ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
  EXPECT_TRUE(QFile::exists(SingleInstance::lockPath(documents.path())));
  int activations = 0;
  first.setActivationHandler([&] { ++activations; });

  EXPECT_TRUE(outputAtEnd(start("claim", documents.path())).contains(claimLine(SingleInstance::Claim::Forwarded)));
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(outputAtEnd(start("claim", documents.path())).contains(claimLine(SingleInstance::Claim::Forwarded)));
  EXPECT_EQ(activations, 2);

  // Another Documents folder is another program's.
  QTemporaryDir other;
  EXPECT_TRUE(outputAtEnd(start("claim", other.path())).contains(claimLine(SingleInstance::Claim::First)));
  EXPECT_EQ(activations, 2);
}

TEST_F(SingleInstanceTest, TheLockGoesWithItsProcessHoweverItEnds) {
  QProcess& holder = start("hold", documents.path());
  QByteArray printed;
  const auto prints = [&](const QByteArray& line) {
    return RunUntil([&] {
      holder.waitForReadyRead(10);
      printed += holder.readAllStandardOutput();
      return printed.contains(line);
    }, std::chrono::seconds(20));
  };
  ASSERT_TRUE(prints(claimLine(SingleInstance::Claim::First)));

  {
    SingleInstance later(documents.path());
    EXPECT_EQ(later.claim(std::chrono::seconds(5)), SingleInstance::Claim::Forwarded);
  }
  ASSERT_TRUE(prints("activated\n"));

  // Killed, with no chance to clean up: its lock and its socket go with it.
  holder.kill();
  ASSERT_TRUE(holder.waitForFinished(10000));
  SingleInstance next(documents.path());
  ASSERT_EQ(next.claim(std::chrono::seconds(5)), SingleInstance::Claim::First);
  int activations = 0;
  next.setActivationHandler([&] { ++activations; });
  EXPECT_TRUE(outputAtEnd(start("claim", documents.path())).contains(claimLine(SingleInstance::Claim::Forwarded)));
  EXPECT_EQ(activations, 1);
}

// A request that comes before the window exists is kept for it.
TEST_F(SingleInstanceTest, ARequestBeforeTheWindowExistsIsKeptForIt) {
  SingleInstance first(documents.path());
  ASSERT_EQ(first.claim(), SingleInstance::Claim::First);
  EXPECT_TRUE(outputAtEnd(start("claim", documents.path())).contains(claimLine(SingleInstance::Claim::Forwarded)));
  int activations = 0;
  first.setActivationHandler([&] { ++activations; });
  EXPECT_EQ(activations, 1);
}

}  // namespace
