#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

/*  A zero-filled float array on a 64-byte boundary. FFTW's new-array calls
    need every array to be aligned like the ones its plans were made with, and
    AVX loads are cheapest on a cache line; every buffer of the convolver is
    one of these and every offset into one is a multiple of 16 floats.
*/
class AlignedFloats
{
public:
    AlignedFloats() = default;

    explicit AlignedFloats (std::size_t count)
        : numFloats (count)
    {
        constexpr std::size_t alignment = 64;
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
