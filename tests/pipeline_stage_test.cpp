// A pipeline stage on its own: order, one buffer in hand, failures carried back, joining.
#include "convert/pipeline_stage.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sondrel {
namespace {

using Buffer = std::vector<int>;

// A stage that doubles each number into buffers of its own, two in turn, and
// hands them to `next`, as a filter stage hands its output to the writer.
struct DoublingStage {
  explicit DoublingStage(PipelineStage<int>& next)
      : stage([this, &next](std::span<const int> numbers) {
          ++calls;
          Buffer& out = outputs[turn];
          turn ^= 1;
          out.clear();
          for (const int number : numbers) out.push_back(2 * number);
          return next.submit(out);
        }) {}
  std::array<Buffer, 2> outputs;
  std::size_t turn = 0;
  int calls = 0;
  PipelineStage<int> stage;
};

struct Mode {
  const char* name;
  bool threads;
};
constexpr Mode kModes[] = {{"each stage on a thread", true}, {"on the caller's thread", false}};

// Submits `count` buffers of `perBuffer` consecutive numbers to `stage`,
// alternating between two buffers, and finishes it while they still exist;
// returns what each submit() returned, then what finish() did.
std::vector<int> feed(PipelineStage<int>& stage, int count, int perBuffer = 3) {
  std::array<Buffer, 2> inputs;
  std::vector<int> errors;
  for (int i = 0; i < count; ++i) {
    Buffer& input = inputs[static_cast<std::size_t>(i % 2)];
    input.clear();
    for (int j = 0; j < perBuffer; ++j) input.push_back(i * perBuffer + j);
    errors.push_back(stage.submit(input));
  }
  errors.push_back(stage.finish());
  return errors;
}

TEST(PipelineStage, HandsEveryBufferOnInOrderThroughTwoStages) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    std::vector<int> collected;
    PipelineStage<int> collector([&collected](std::span<const int> numbers) {
      collected.insert(collected.end(), numbers.begin(), numbers.end());
      return 0;
    });
    DoublingStage doubling(collector);
    if (mode.threads) {
      ASSERT_TRUE(collector.start(nullptr));
      ASSERT_TRUE(doubling.stage.start(nullptr));
    }
    EXPECT_EQ(feed(doubling.stage, 200), std::vector<int>(201, 0));
    EXPECT_EQ(collector.finish(), 0);
    ASSERT_EQ(collected.size(), 600u);
    for (std::size_t i = 0; i < collected.size(); ++i) {
      ASSERT_EQ(collected[i], 2 * static_cast<int>(i)) << i;
    }
  }
}

TEST(PipelineStage, HoldsOneBufferAtATime) {
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  std::vector<int> seen;
  PipelineStage<int> stage([&](std::span<const int> numbers) {
    opened.wait();
    seen.push_back(numbers.front());
    return 0;
  });
  ASSERT_TRUE(stage.start(nullptr));
  const Buffer first{1};
  const Buffer second{2};
  EXPECT_EQ(stage.submit(first), 0);  // handed over: the stage now waits at the gate
  auto handing = std::async(std::launch::async, [&] { return stage.submit(second); });
  // The second buffer is not taken while the first is in hand.
  EXPECT_EQ(handing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  gate.set_value();
  EXPECT_EQ(handing.get(), 0);
  EXPECT_EQ(stage.finish(), 0);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

TEST(PipelineStage, AFailureInALaterStageStopsTheEarlierOneAndReachesTheCaller) {
  struct Case {
    Mode mode;
    std::vector<int> returned;  // by each of the caller's submit(), then by finish()
    int doublingCalls;
  };
  const Case cases[] = {
      // The caller hears of the second buffer's failure when it hands over the
      // fourth: the third was taken before the writer failed.
      {kModes[0], {0, 0, 0, EIO, EIO, EIO, EIO}, 3},
      {kModes[1], {0, EIO, EIO, EIO, EIO, EIO, EIO}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.name);
    int writes = 0;
    PipelineStage<int> writer([&writes](std::span<const int>) { return ++writes == 2 ? EIO : 0; });
    DoublingStage doubling(writer);
    if (c.mode.threads) {
      ASSERT_TRUE(writer.start(nullptr));
      ASSERT_TRUE(doubling.stage.start(nullptr));
    }
    EXPECT_EQ(feed(doubling.stage, 6), c.returned);
    EXPECT_EQ(writer.finish(), EIO);
    EXPECT_EQ(writes, 2);  // nothing reached the writer after its failure
    EXPECT_EQ(doubling.calls, c.doublingCalls);
  }
}

TEST(PipelineStage, AnExceptionInAStageIsThrownOnTheCallersThread) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    int calls = 0;
    PipelineStage<int> stage([&calls](std::span<const int>) -> int {
      if (++calls == 2) throw std::runtime_error("no room to decode");
      return 0;
    });
    if (mode.threads) {
      ASSERT_TRUE(stage.start(nullptr));
    }
    std::string caught;
    try {
      feed(stage, 5);
    } catch (const std::runtime_error& error) {
      caught = error.what();
    }
    EXPECT_EQ(caught, "no room to decode");
    EXPECT_EQ(calls, 2);
    if (mode.threads) {
      EXPECT_THROW(stage.finish(), std::runtime_error);
    }
  }
}

TEST(PipelineStage, LeftWithoutFinishingItEndsTheWorkInHandAndGivesItsThreadBack) {
  ThreadBudget budget(1);
  std::promise<void> started;
  std::atomic<bool> done = false;
  auto stage = std::make_unique<PipelineStage<int>>([&](std::span<const int>) {
    started.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    return 0;
  });
  ASSERT_TRUE(stage->start(&budget));
  EXPECT_FALSE(budget.try_take());  // the stage holds the only thread
  const Buffer buffer{1};
  ASSERT_EQ(stage->submit(buffer), 0);
  started.get_future().wait();
  stage.reset();      // an early return: no finish()
  EXPECT_TRUE(done);  // joined after the work in hand, never while it ran
  EXPECT_TRUE(budget.try_take());
}

TEST(PipelineStage, RunsOnTheCallersThreadWhenTheBudgetHasNoneLeft) {
  ThreadBudget budget(0);
  std::thread::id workedOn;
  PipelineStage<int> stage([&workedOn](std::span<const int>) {
    workedOn = std::this_thread::get_id();
    return 0;
  });
  EXPECT_FALSE(stage.start(&budget));
  const Buffer buffer{1};
  EXPECT_EQ(stage.submit(buffer), 0);
  EXPECT_EQ(workedOn, std::this_thread::get_id());
  EXPECT_EQ(stage.finish(), 0);
}

}  // namespace
}  // namespace sondrel
