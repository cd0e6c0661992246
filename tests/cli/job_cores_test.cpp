// The cores a batch starts its jobs on, and the hold that makes a forked job
// start there: the job and the batch must both get their cores back, or a
// job would stay on one core for its whole life.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "cli/batch.h"
#include "cli/job_cores.h"

namespace {

std::vector<int> Taken(cli::JobCores& cores, int count) {
  std::vector<int> taken;
  for (int i = 0; i < count; ++i) taken.push_back(cores.Take());
  return taken;
}

TEST(JobCores, FirstJobsTakeTheCoresInTurnAndAReplacementTakesTheFreedCore) {
  cli::JobCores two({0, 1}, 2);
  EXPECT_EQ(Taken(two, 3), (std::vector<int>{0, 1, -1}));
  two.Give(1);
  EXPECT_EQ(two.Take(), 1);

  cli::JobCores more({2, 5}, 3);  // more jobs than cores: they share in turn
  EXPECT_EQ(Taken(more, 3), (std::vector<int>{2, 5, 2}));

  cli::JobCores one({3}, 2);  // nothing to choose: the system places them
  EXPECT_EQ(Taken(one, 2), (std::vector<int>{-1, -1}));
  one.Give(-1);
  EXPECT_EQ(one.Take(), -1);

  cli::JobCores single({0, 1}, 1);  // one job at a time goes to whichever core is idle
  EXPECT_EQ(Taken(single, 2), (std::vector<int>{-1, -1}));
}

bool SameCores(const cpu_set_t& a, const cpu_set_t& b) { return CPU_EQUAL(&a, &b) != 0; }

cpu_set_t CoresNow() {
  cpu_set_t now;
  CPU_ZERO(&now);
  EXPECT_EQ(::sched_getaffinity(0, sizeof now, &now), 0);
  return now;
}

TEST(CorePin, AChildForkedWhileHeldStartsOnTheCoreAndBothGetTheirCoresBack) {
  const std::vector<int> cores = cli::AllowedCores();
  if (cores.size() < 2) GTEST_SKIP() << "needs two cores";
  const cpu_set_t before = CoresNow();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cores[1], &one);

  cli::CorePin pin(cores[1]);
  EXPECT_TRUE(SameCores(CoresNow(), one));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const bool startedThere = SameCores(CoresNow(), one);
    pin.Release();
    ::_exit(startedThere && SameCores(CoresNow(), before) ? 0 : 1);
  }
  pin.Release();
  EXPECT_TRUE(SameCores(CoresNow(), before));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child did not start on the core or kept it";

  {
    cli::CorePin nothing(-1);
    EXPECT_TRUE(SameCores(CoresNow(), before));
  }
  { cli::CorePin scoped(cores[0]); }  // released when it goes out of scope
  EXPECT_TRUE(SameCores(CoresNow(), before));
}

}  // namespace

// Each job decodes on the cores the jobs beside it leave: -j 1 gives a job
// every core, as a single convert has; jobs that run together share them,
// and the last jobs of a batch take the cores the others are giving back.
TEST(JobThreads, AJobTakesTheCoresTheOtherJobsLeave) {
  struct Row {
    std::size_t cores, jobs, left;
    unsigned threads;
  };
  for (const Row& row : std::vector<Row>{
           {2, 1, 12, 2},  // one job at a time
           {2, 2, 12, 1},  // two side by side
           {2, 2, 1, 2},   // the last input
           {2, 3, 2, 1},
           {2, 64, 40, 1},  // more jobs than cores: still one thread each
           {1, 1, 5, 1},
           {8, 3, 9, 2},
           {8, 2, 3, 4},
       }) {
    EXPECT_EQ(cli::JobThreads(row.cores, row.jobs, row.left), row.threads)
        << row.cores << " cores, -j " << row.jobs << ", " << row.left << " left";
  }
}
