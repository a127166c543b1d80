#include "SharedInputConvolver.h"

#include "ConvolverDsp.h"
#include "ResponsePreparation.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

//==============================================================================
// The loading hand-over: requests and recipes, the loader thread, preparing
// responses and leaving them for the audio thread (ConvolverDsp::Playback,
// which does all the signal processing), and freeing what it retires.
//
// Threads: the loader thread makes responses and frees retired items; any
// thread but the audio thread asks for loads (request), and the thread that
// runs process() posts recipes (post), which neither allocates nor waits;
// prepare() and reset() are never concurrent with process(). Nothing in this
// file runs on the audio thread except post(), applyLoads() in offline
// renders (which waits, as they may), and the forwarding of process(),
// keepWarm() and isWarm() to Playback.
//
// The audio thread never wakes the loader: waking a sleeping thread costs the
// waker a system call and, when the sleeper's processor is idle, an
// interrupt to it, some 25 us on a virtual machine (ten steady blocks).
// What the audio thread posts (recipes) or retires waits for the loader's
// next look instead, which comes at least every 10 ms, as juce::dsp::
// Convolution's loading thread looks for work.
//
// The other threads that ask for loads wake the loader at once, through a
// POSIX semaphore: sem_post is an atomic increment and, only when the loader
// sleeps, one futex wake; it takes no lock and never waits, so a thread that
// asks (the message thread, a host's thread) is never held up by a loader at
// work. juce::WaitableEvent::signal takes a mutex first.
//
// Responses are made under the build lock, one at a time, by the loader, by
// prepare() or by applyLoads(); the audio thread takes it only in
// applyLoads(), which offline renders call. Every load carries a ticket from
// one counter, whichever way it came, so a lane makes only its latest: a load
// older than the one the lane last took is dropped. The loader asks between
// the steps of a preparation whether the convolver is going away, so its
// destruction waits for one step at most.

namespace
{
using ConvolverDsp::Kernel;
using ConvolverDsp::nextPowerOfTwo;
using ConvolverDsp::Retirable;
using ConvolverDsp::RetiredList;
using ConvolverDsp::SharedInput;

/** A load asked for from a thread other than the audio thread: samples, or a
    recipe for the lane's builder. */
struct Request final : Retirable
{
    std::uint64_t ticket = 0;
    std::optional<SharedInputConvolver::Recipe> recipe;
    ResponsePreparation::SourceResponse response;
};

/** The latest recipe posted from the audio thread for a lane: a triple buffer,
    so that neither side allocates or waits. One writer (the thread that runs
    process() or prepare()) and one reader at a time (under the build lock);
    the three entries are always split between them and the exchange slot. */
class RecipeMailbox
{
public:
    struct Entry
    {
        SharedInputConvolver::Recipe recipe {};
        std::uint64_t ticket = 0;
    };

    void post (const Entry& entry) noexcept
    {
        entries[(size_t) back] = entry;
        back = exchanged.exchange (back | freshFlag, std::memory_order_acq_rel) & indexMask;
    }

    std::optional<Entry> take() noexcept
    {
        if ((exchanged.load (std::memory_order_relaxed) & freshFlag) == 0)
            return std::nullopt;

        front = exchanged.exchange (front, std::memory_order_acq_rel) & indexMask;
        return entries[(size_t) front];
    }

private:
    static constexpr int indexMask = 3, freshFlag = 4;

    std::array<Entry, 3> entries {};
    int back = 0, front = 1;
    std::atomic<int> exchanged { 2 };
};

struct Lane
{
    // Hand-overs between the threads.
    std::atomic<Request*> requested { nullptr };
    RecipeMailbox posted;

    // Under the build lock: the latest response as handed over (and the
    // recipe it was made from, if any), kept to rebuild it for a new rate; the
    // ticket of the latest load taken.
    std::optional<ResponsePreparation::SourceResponse> source;
    std::optional<SharedInputConvolver::Recipe> recipe;
    std::uint64_t ticket = 0;
};
} // namespace

//==============================================================================
struct SharedInputConvolver::Impl
{
    Impl (int numLanesToUse, Builder builderToUse)
        : numLanes (numLanesToUse), builder (std::move (builderToUse)), lanes ((size_t) numLanesToUse), playback (numLanesToUse, retired)
    {
        sem_init (&wake, 0, 0);
        loader = std::thread ([this] { runLoader(); });
    }

    ~Impl()
    {
        quit.store (true);
        sem_post (&wake);
        loader.join();

        for (auto& lane : lanes)
            delete lane.requested.load();

        retired.freeAll();
        sem_destroy (&wake);
    }

    //==============================================================================
    // Host thread, never concurrent with process().
    void prepare (double newSampleRate)
    {
        const std::lock_guard<std::mutex> lock (buildLock);
        const auto asked = loadsAsked.load (std::memory_order_acquire);

        sampleRate = newSampleRate;
        std::vector<std::unique_ptr<Kernel>> kernels ((size_t) numLanes);
        int longest = 1;

        for (int l = 0; l < numLanes; ++l)
        {
            auto& lane = lanes[(size_t) l];

            takeLoad (l, false);

            if (lane.source.has_value())
            {
                const auto taps = ResponsePreparation::prepare (*lane.source, sampleRate);
                kernels[(size_t) l] = std::make_unique<Kernel> (*taps);
                longest = std::max (longest, (int) taps->size());
            }
        }

        playback.restart (std::move (kernels), longest, std::max (1, (int) std::floor (crossfadeSeconds * sampleRate)));
        prepared = true;
        retired.freeAll();
        loadsDone.store (asked, std::memory_order_release);
    }

    void reset() noexcept { playback.reset(); }

    //==============================================================================
    // Any thread but the audio thread.
    void request (int lane, std::unique_ptr<Request> r)
    {
        if (! juce::isPositiveAndBelow (lane, numLanes))
        {
            jassertfalse;
            return;
        }

        r->ticket = nextTicket.fetch_add (1) + 1;

        if (auto* replaced = lanes[(size_t) lane].requested.exchange (r.release(), std::memory_order_acq_rel))
            retired.push (replaced);

        loadsAsked.fetch_add (1, std::memory_order_release);
        sem_post (&wake);
    }

    // The thread that runs process() (or prepare()).
    void post (int lane, const Recipe& recipe) noexcept
    {
        if (! juce::isPositiveAndBelow (lane, numLanes))
        {
            jassertfalse;
            return;
        }

        // No wake (see the top of the hand-over): the loader looks soon.
        lanes[(size_t) lane].posted.post ({ recipe, nextTicket.fetch_add (1) + 1 });
        loadsAsked.fetch_add (1, std::memory_order_release);
    }

    // Any thread; waits.
    void applyLoads()
    {
        if (loadsDone.load (std::memory_order_acquire) >= loadsAsked.load (std::memory_order_acquire))
            return;

        const std::lock_guard<std::mutex> lock (buildLock);
        takeLoads();
    }

    bool waitForLoads (int timeoutMilliseconds) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);

        while (loadsDone.load (std::memory_order_acquire) < loadsAsked.load (std::memory_order_acquire))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return true;
    }

    //==============================================================================
    // Loader thread.
    void runLoader()
    {
        for (;;)
        {
            timespec deadline {};
            clock_gettime (CLOCK_MONOTONIC, &deadline);
            deadline.tv_nsec += lookInterval * 1000000L;
            deadline.tv_sec += deadline.tv_nsec / 1000000000L;
            deadline.tv_nsec %= 1000000000L;

            // Woken, timed out or interrupted alike: look for work.
            sem_clockwait (&wake, CLOCK_MONOTONIC, &deadline);

            if (abandoned())
                return;

            retired.freeAll();

            if (loadsDone.load (std::memory_order_acquire) < loadsAsked.load (std::memory_order_acquire))
            {
                const std::lock_guard<std::mutex> lock (buildLock);
                takeLoads();
            }
        }
    }

    bool abandoned() const noexcept { return quit.load (std::memory_order_relaxed); }

    /** Milliseconds between the loader's looks for what the audio thread posted. */
    static constexpr long lookInterval = 10;

    /** Every lane's latest load, under the build lock. Whatever was asked for
        before it started is done when it returns (unless abandoned). */
    void takeLoads()
    {
        const auto asked = loadsAsked.load (std::memory_order_acquire);

        for (int l = 0; l < numLanes; ++l)
        {
            if (abandoned())
                return;

            takeLoad (l, prepared);
        }

        if (loadsDone.load (std::memory_order_relaxed) < asked)
            loadsDone.store (asked, std::memory_order_release);
    }

    /** Acts on a lane's latest load, if it is newer than what the lane took
        last: takes the samples, or has the lane's builder make them from the
        recipe (a recipe the lane's response was made from already changes
        nothing); when prepared, builds the response and leaves it for the
        audio thread. The lane keeps the source for the next preparation only
        once that worked. Under the build lock. */
    void takeLoad (int l, bool build)
    {
        auto& lane = lanes[(size_t) l];
        std::unique_ptr<Request> request (lane.requested.exchange (nullptr, std::memory_order_acquire));
        const auto postedRecipe = lane.posted.take();

        // Of a request and a posted recipe, the later one counts.
        const bool requestIsLatest = request != nullptr && ! (postedRecipe.has_value() && postedRecipe->ticket > request->ticket);

        if (! requestIsLatest && ! postedRecipe.has_value())
            return;

        const auto ticket = requestIsLatest ? request->ticket : postedRecipe->ticket;
        const auto recipe = requestIsLatest ? request->recipe : std::optional<Recipe> (postedRecipe->recipe);

        if (ticket < lane.ticket)
            return;

        lane.ticket = ticket;

        if (recipe.has_value() && lane.source.has_value() && lane.recipe == recipe)
            return;

        try
        {
            std::optional<ResponsePreparation::SourceResponse> source;

            if (! recipe.has_value())
                source = std::move (request->response);
            else if (builder != nullptr)
                source = builder (l, *recipe);

            if (! source.has_value() || abandoned())
                return;

            if (build && ! hand (l, *source))
                return;

            lane.source = std::move (source);
            lane.recipe = recipe;
        }
        catch (const std::bad_alloc&)
        {
            // A response too large to hold leaves the lane as it was.
        }
    }

    /** Prepares a source and leaves it for the lane's audio thread. False
        when the convolver is going away. */
    bool hand (int l, const ResponsePreparation::SourceResponse& source)
    {
        const auto taps = ResponsePreparation::prepare (source, sampleRate, [this] { return abandoned(); });

        if (! taps.has_value() || abandoned())
            return false;

        auto kernel = std::make_unique<Kernel> (*taps, [this] { return abandoned(); });

        if (kernel->stopped)
            return false;

        if ((int) taps->size() > playback.getCoveredTaps())
            kernel->largerInput = std::make_unique<SharedInput> (nextPowerOfTwo ((int) taps->size()));

        if (abandoned())
            return false;

        playback.offer (l, kernel.release());
        return true;
    }

    //==============================================================================
    const int numLanes;
    const Builder builder;
    std::vector<Lane> lanes;

    // Loader thread and prepare, under buildLock.
    std::mutex buildLock;
    double sampleRate = 0.0;
    bool prepared = false;

    // Loads asked for (counted once they can be taken) and the count every
    // one of which has been taken, for applyLoads() and waitForLoads().
    std::atomic<std::uint64_t> loadsAsked { 0 }, loadsDone { 0 };
    std::atomic<std::uint64_t> nextTicket { 0 };
    RetiredList retired; // before playback, which retires onto it
    ConvolverDsp::Playback playback;
    sem_t wake {};
    std::atomic<bool> quit { false };
    std::thread loader;
};


//==============================================================================
SharedInputConvolver::SharedInputConvolver (int numLanes, Builder builder)
    : impl (std::make_unique<Impl> (numLanes, std::move (builder)))
{
}

SharedInputConvolver::~SharedInputConvolver() = default;

void SharedInputConvolver::prepare (double sampleRate) { impl->prepare (sampleRate); }

void SharedInputConvolver::reset() { impl->reset(); }

void SharedInputConvolver::loadResponse (int lane, juce::AudioBuffer<float>&& response, double responseRate)
{
    auto r = std::make_unique<Request>();
    r->response.samples = std::move (response);
    r->response.sampleRate = responseRate;
    impl->request (lane, std::move (r));
}

void SharedInputConvolver::loadRecipe (int lane, const Recipe& recipe)
{
    auto r = std::make_unique<Request>();
    r->recipe = recipe;
    impl->request (lane, std::move (r));
}

void SharedInputConvolver::postRecipe (int lane, const Recipe& recipe) noexcept { impl->post (lane, recipe); }

void SharedInputConvolver::applyLoads() { impl->applyLoads(); }

void SharedInputConvolver::process (const float* input, float* const* laneOutputs, int numSamples) noexcept
{
    impl->playback.process (input, laneOutputs, numSamples);
}

void SharedInputConvolver::keepWarm (int lane) noexcept
{
    if (juce::isPositiveAndBelow (lane, impl->numLanes))
        impl->playback.keepWarm (lane);
}

bool SharedInputConvolver::isWarm (int lane) const noexcept
{
    return juce::isPositiveAndBelow (lane, impl->numLanes) && impl->playback.isWarm (lane);
}

bool SharedInputConvolver::waitForLoads (int timeoutMilliseconds) const { return impl->waitForLoads (timeoutMilliseconds); }

int SharedInputConvolver::getNumLanes() const noexcept { return impl->numLanes; }
