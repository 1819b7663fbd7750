#pragma once

#include <atomic>
#include <thread>

namespace zemdo::velkor::testing
{

/** Another thread that keeps a core busy for as long as it lives, so that the threads under test interleave as on a
    loaded machine. */
class BusyCore
{
public:
    BusyCore()
        : spinner ([this] {
              while (! stop.load (std::memory_order_relaxed))
              {
              }
          })
    {
    }

    ~BusyCore()
    {
        stop = true;
        spinner.join();
    }

private:
    std::atomic<bool> stop { false };
    std::thread spinner;
};

} // namespace zemdo::velkor::testing
