// The shrink engine (reduce.h).
#include "simhost/shrink/reduce.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace simhost::shrink {

namespace {

// Runs each task, up to jobs at once, into its own slot of the results; an
// exception from any is thrown again once all have ended.
std::vector<char> judgeAll(const std::vector<std::function<bool()>>& tasks, int jobs) {
    // Chars, not bools: std::vector<bool> packs its elements together, so threads writing
    // neighbouring slots would race.
    std::vector<char> out(tasks.size(), 0);
    // Jobs below 1 count as 1 before the cast, since a negative number would become a huge size_t.
    // No tasks give 0 threads and take the plain loop.
    const std::size_t threads = std::min(tasks.size(), static_cast<std::size_t>(std::max(jobs, 1)));
    if (threads <= 1) {
        for (std::size_t i = 0; i < tasks.size(); ++i) out[i] = tasks[i]() ? 1 : 0;
        return out;
    }
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> errors(tasks.size());
    std::vector<std::thread> pool;
    pool.reserve(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (std::size_t i = next++; i < tasks.size(); i = next++) {
                try {
                    out[i] = tasks[i]() ? 1 : 0;
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it waits
                    // in its task's slot. After the joins the one with the lowest index is thrown,
                    // whichever came first in time.
                    errors[i] = std::current_exception();
                }
            }
        });
    }
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return out;
}

// kept without its chunk [from, to).
Kept without(const Kept& kept, std::size_t from, std::size_t to) {
    Kept out;
    out.reserve(kept.size() - (to - from));
    out.insert(out.end(), kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(from));
    out.insert(out.end(), kept.begin() + static_cast<std::ptrdiff_t>(to), kept.end());
    return out;
}

}  // namespace

void Shrinker::told(std::size_t size) {
    size_ = size;
    if (options_.progress) options_.progress(Progress{trials_, size_});
}

std::ptrdiff_t Shrinker::firstFailing(const std::vector<Kept>& candidates, const Judge& fails) {
    const std::size_t batch = static_cast<std::size_t>(std::max(options_.jobs, 1));
    for (std::size_t from = 0; from < candidates.size(); from += batch) {
        // This -1 means stopped, not that no candidate fails, so removeParts asks stopped() again
        // when it gets one.
        if (stopped()) return -1;
        const std::size_t to = std::min(candidates.size(), from + batch);
        std::vector<std::function<bool()>> tasks;
        for (std::size_t i = from; i < to; ++i)
            tasks.push_back([&, i] { return fails(candidates[i]); });
        const std::vector<char> failed = judgeAll(tasks, options_.jobs);
        // The whole batch counts, even trials past the first failing one, so the number of trials
        // depends on jobs though the index returned does not.
        trials_ += static_cast<std::int64_t>(to - from);
        for (std::size_t i = 0; i < failed.size(); ++i) {
            if (failed[i]) return static_cast<std::ptrdiff_t>(from + i);
        }
    }
    return -1;
}

Kept Shrinker::removeParts(Kept kept, const Judge& fails) {
    size_ = kept.size();
    std::size_t chunks = 2;
    std::size_t at = 0;  // the chunk to try first: where the last removal was
    while (!kept.empty() && !stopped()) {
        // With no more chunks than parts, no chunk is empty. Removing an empty one would leave the
        // same failing list and the loop would not end.
        chunks = std::min(chunks, kept.size());
        // Chunk i is [i * size / chunks, (i + 1) * size / chunks).
        const std::size_t size = kept.size();
        std::vector<Kept> candidates;
        std::vector<std::size_t> order;
        // Starts at the chunk after the last removal and wraps round: at 2 of 4 chunks, the order
        // is 2, 3, 0, 1.
        for (std::size_t k = 0; k < chunks; ++k) order.push_back((at + k) % chunks);
        for (const std::size_t i : order)
            candidates.push_back(without(kept, i * size / chunks, (i + 1) * size / chunks));
        const std::ptrdiff_t found = firstFailing(candidates, fails);
        if (found >= 0) {
            kept = std::move(candidates[static_cast<std::size_t>(found)]);
            at = order[static_cast<std::size_t>(found)];
            // One chunk fewer keeps the chunks about the same size: 8 parts in 4 chunks, less one
            // chunk, are 6 parts in 3. The index in `at` then names the chunk that followed the
            // removed one.
            chunks = std::max<std::size_t>(chunks - 1, 2);
            // At chunks == size each chunk was a single part and none could go, so the list is
            // done.
            if (at >= chunks) at = 0;
        } else if (stopped() || chunks >= size) {
            told(kept.size());
            break;
        } else {
            chunks = std::min(chunks * 2, size);
            at = 0;
        }
        told(kept.size());
    }
    return kept;
}

std::int64_t Shrinker::search(std::int64_t low, std::int64_t high,
                              const std::function<bool(std::int64_t)>& fails) {
    // fails(high) holds; nothing below low is tried.
    std::int64_t no = low - 1;  // the largest value known not to fail
    const std::int64_t points = std::max(options_.jobs, 1);
    while (high - no > 1 && !stopped()) {
        std::vector<std::int64_t> tried;
        for (std::int64_t i = 1; i <= points; ++i) {
            // Splits the open range evenly: from no = -1 and high = 7, three jobs try 1, 3 and 5.
            // In a narrow range the division repeats values or gives no itself, which the test
            // below drops.
            const std::int64_t v = no + (high - no) * i / (points + 1);
            if (v > no && v < high && (tried.empty() || tried.back() != v)) tried.push_back(v);
        }
        if (tried.empty()) tried.push_back(no + 1);
        std::vector<std::function<bool()>> tasks;
        for (const std::int64_t v : tried) tasks.push_back([&, v] { return fails(v); });
        const std::vector<char> failed = judgeAll(tasks, options_.jobs);
        trials_ += static_cast<std::int64_t>(tried.size());
        std::size_t first = tried.size();
        for (std::size_t i = 0; i < tried.size(); ++i) {
            if (failed[i]) {
                first = i;
                break;
            }
        }
        // If 3 is the first of 1, 3, 5 to fail, high becomes 3 and no becomes 1. Stopping at any
        // round thus leaves high at a value known to fail.
        if (first < tried.size()) high = tried[first];
        if (first > 0) no = tried[first - 1];
        told(size_);
    }
    return high;
}

Kept Shrinker::cutEnds(Kept kept, const Judge& fails) {
    size_ = kept.size();
    const auto size = static_cast<std::int64_t>(kept.size());
    // The fewest parts kept from the back, then from the front.
    const std::int64_t back =
        search(0, size, [&](std::int64_t n) { return fails(Kept(kept.end() - n, kept.end())); });
    kept.erase(kept.begin(), kept.end() - back);
    told(kept.size());
    // The list left by the first cut is known to fail, as this search needs of its upper bound. Of
    // 10 parts, back = 6 keeps parts 4 to 9, and front = 4 then keeps 4 to 7.
    const std::int64_t front = search(
        0, back, [&](std::int64_t n) { return fails(Kept(kept.begin(), kept.begin() + n)); });
    kept.resize(static_cast<std::size_t>(front));
    told(kept.size());
    return kept;
}

// The value itself is not tried here, so the caller must have seen it fail. With low equal to
// value it comes back without a trial.
std::int64_t Shrinker::lowest(std::int64_t low, std::int64_t value,
                              const std::function<bool(std::int64_t)>& fails) {
    return search(low, value, fails);
}

}  // namespace simhost::shrink
