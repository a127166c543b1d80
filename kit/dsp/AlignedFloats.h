#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

/*  A zero-filled float array on a 64-byte boundary. FFTW's new-array calls
    need every array to be aligned like the ones its plans were made with, and
    AVX loads are cheapest on a cache line; every buffer of the convolver is
    one of these and every offset into one is a multiple of 16 floats.

    Making one allocates, so it belongs where a std::vector could be made,
    never on the audio thread. Like new, it throws std::bad_alloc when the
    memory cannot be had (or the size cannot be expressed in bytes): the
    loader thread catches that and keeps the response it had, and elsewhere
    it fails the call that asked for the memory, as a vector would.
*/
class AlignedFloats
{
public:
    AlignedFloats() = default;

    explicit AlignedFloats (std::size_t count)
        : numFloats (count)
    {
        constexpr std::size_t alignment = 64;

        if (count > (std::numeric_limits<std::size_t>::max() - alignment) / sizeof (float))
            throw std::bad_alloc();

        const auto bytes = (count * sizeof (float) + alignment - 1) / alignment * alignment;
        data.reset (static_cast<float*> (std::aligned_alloc (alignment, bytes == 0 ? alignment : bytes)));

        if (data == nullptr)
            throw std::bad_alloc();

        clear();
    }

    float* get() const noexcept { return data.get(); }
    std::size_t size() const noexcept { return numFloats; }
    void clear() noexcept
    {
        if (numFloats > 0)
            std::memset (data.get(), 0, numFloats * sizeof (float));
    }

private:
    struct Free
    {
        void operator() (float* p) const noexcept { std::free (p); }
    };

    std::unique_ptr<float[], Free> data;
    std::size_t numFloats = 0;
};
