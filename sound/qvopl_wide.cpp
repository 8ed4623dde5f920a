// The fast FM engine's vector path: two-operator channels whose envelopes
// hold through a block (a sustained note, or one whose phase has rate 0)
// have a constant gain per operator, so that each sample of such a channel
// is two waveform reads, two multiplies and a few additions. Eight channels
// share one AVX2 register, a last four one SSE register; all registers of a
// block advance sample by sample side by side, so that the modulator chain
// of one (its next read waits on its last outputs) runs while the others'
// reads are under way, and the outputs are summed per sample across the
// lanes by the left and right masks. Four-operator pairs whose four
// envelopes hold are computed the same way, up to eight pairs to a register
// (OPL3 mode has six). Every step is the integer arithmetic of the plain
// per-channel loops, so the result is the same to the bit.
#include <algorithm>
#include <array>
#include <immintrin.h>

#include "sound/qvopl.h"

// Functions of the vector path are compiled for AVX2 and called only when the
// host CPU has it.
#define WIDE_CODE __attribute__((target("avx2")))

namespace QVOPL {

void WideBatch::Add(
    FmChannel& ch, bool am, bool stereo, uint32_t mod_envelope, uint32_t car_envelope)
{
    const uint32_t lane = count++;
    const FmOperator& mod = ch.op[0];
    const FmOperator& car = ch.op[1];
    channels[lane] = &ch;
    mod_phase[lane] = mod.phase;
    car_phase[lane] = car.phase;
    mod_step[lane] = mod.current_phase_step;
    car_step[lane] = car.current_phase_step;
    mod_mask[lane] = mod.wave_mask;
    car_mask[lane] = car.wave_mask;
    mod_base[lane] = mod.wave_base;
    car_base[lane] = car.wave_base;
    mod_volume[lane] = mod.volume;
    car_volume[lane] = car.volume;
    mod_counter[lane] = mod.envelope_counter;
    car_counter[lane] = car.envelope_counter;
    mod_envelope_step[lane] = mod_envelope;
    car_envelope_step[lane] = car_envelope;
    mod_level[lane] = mod.current_level;
    car_level[lane] = car.current_level;
    mod_gain[lane] = gain_wide[mod.volume + mod.current_level];
    car_gain[lane] = gain_wide[car.volume + car.current_level];
    older[lane] = ch.history[0];
    newer[lane] = ch.history[1];
    shift[lane] = ch.feedback_shift;
    fm_mask[lane] = am ? 0 : -1;
    am_mask[lane] = am ? -1 : 0;
    left_mask[lane] = stereo ? int8_t(ch.left_mask) : -1;
    right_mask[lane] = stereo ? int8_t(ch.right_mask) : 0;
}

void WideBatch::Store()
{
    for (uint32_t lane = 0; lane < count; ++lane) {
        FmChannel& ch = *channels[lane];
        ch.op[0].phase = mod_phase[lane];
        ch.op[1].phase = car_phase[lane];
        ch.op[0].volume = mod_volume[lane];
        ch.op[1].volume = car_volume[lane];
        ch.op[0].envelope_counter = mod_counter[lane];
        ch.op[1].envelope_counter = car_counter[lane];
        ch.history[0] = older[lane];
        ch.history[1] = newer[lane];
    }
    count = 0;
}

void WidePairBatch::Add(FmChannel* ch, uint32_t connection, const int32_t* gains)
{
    // The FM-FM, AM-FM, FM-AM and AM-AM connections of the YMF262's
    // four-operator mode: the second, third and fourth operator modulated by
    // the one before or not, and the outputs added to the fourth's.
    struct Connection {
        int8_t to_second, to_third, to_fourth, add_first, add_second, add_third;
    };
    static constexpr Connection CONNECTIONS[4] = {
        {-1, -1, -1, 0, 0, 0},
        {0, -1, -1, -1, 0, 0},
        {-1, 0, -1, 0, -1, 0},
        {0, -1, 0, -1, 0, -1},
    };
    const uint32_t lane = count++;
    channels[lane] = ch;
    const FmOperator* const ops[4] = {&ch[0].op[0], &ch[0].op[1], &ch[1].op[0], &ch[1].op[1]};
    for (uint32_t k = 0; k < 4; ++k) {
        phase[k][lane] = ops[k]->phase;
        step[k][lane] = ops[k]->current_phase_step;
        mask[k][lane] = ops[k]->wave_mask;
        base[k][lane] = ops[k]->wave_base;
        gain[k][lane] = gains[k];
    }
    older[lane] = ch->history[0];
    newer[lane] = ch->history[1];
    shift[lane] = ch->feedback_shift;
    const Connection& c = CONNECTIONS[connection];
    to_second[lane] = c.to_second;
    to_third[lane] = c.to_third;
    to_fourth[lane] = c.to_fourth;
    add_first[lane] = c.add_first;
    add_second[lane] = c.add_second;
    add_third[lane] = c.add_third;
    left_mask[lane] = int8_t(ch->left_mask);
    right_mask[lane] = int8_t(ch->right_mask);
}

void WidePairBatch::Store()
{
    for (uint32_t lane = 0; lane < count; ++lane) {
        FmChannel* ch = channels[lane];
        ch[0].op[0].phase = phase[0][lane];
        ch[0].op[1].phase = phase[1][lane];
        ch[1].op[0].phase = phase[2][lane];
        ch[1].op[1].phase = phase[3][lane];
        ch->history[0] = older[lane];
        ch->history[1] = newer[lane];
    }
    count = 0;
}

namespace {

    // The operations on a register of WIDTH lanes.
    template <uint32_t WIDTH> struct Ops;

    template <> struct Ops<8> {
        using V = __m256i;
        WIDE_CODE static V Load(const void* p)
        {
            return _mm256_load_si256(static_cast<const V*>(p));
        }
        WIDE_CODE static void Store(void* p, V v) { _mm256_store_si256(static_cast<V*>(p), v); }
        WIDE_CODE static V Zero() { return _mm256_setzero_si256(); }
        WIDE_CODE static V Add(V a, V b) { return _mm256_add_epi32(a, b); }
        WIDE_CODE static V And(V a, V b) { return _mm256_and_si256(a, b); }
        WIDE_CODE static V Index(V phase) { return _mm256_srli_epi32(phase, 22); }
        WIDE_CODE static V ShiftRight(V a, V counts) { return _mm256_srlv_epi32(a, counts); }
        WIDE_CODE static V Carries(V counter) { return _mm256_srli_epi32(counter, 24); }
        WIDE_CODE static V Fraction(V counter)
        {
            return _mm256_and_si256(counter, _mm256_set1_epi32(0xffffff));
        }
        WIDE_CODE static V Gain(V level) { return _mm256_i32gather_epi32(gain_wide, level, 4); }
        // An entry of wave_memory_wide times a gain, in units of 1/65536.
        WIDE_CODE static V Scaled(V index, V gain)
        {
            return _mm256_srai_epi32(
                _mm256_mullo_epi32(_mm256_i32gather_epi32(wave_memory_wide, index, 4), gain), 16);
        }
    };

    template <> struct Ops<4> {
        using V = __m128i;
        WIDE_CODE static V Load(const void* p) { return _mm_load_si128(static_cast<const V*>(p)); }
        WIDE_CODE static void Store(void* p, V v) { _mm_store_si128(static_cast<V*>(p), v); }
        WIDE_CODE static V Zero() { return _mm_setzero_si128(); }
        WIDE_CODE static V Add(V a, V b) { return _mm_add_epi32(a, b); }
        WIDE_CODE static V And(V a, V b) { return _mm_and_si128(a, b); }
        WIDE_CODE static V Index(V phase) { return _mm_srli_epi32(phase, 22); }
        WIDE_CODE static V ShiftRight(V a, V counts) { return _mm_srlv_epi32(a, counts); }
        WIDE_CODE static V Carries(V counter) { return _mm_srli_epi32(counter, 24); }
        WIDE_CODE static V Fraction(V counter)
        {
            return _mm_and_si128(counter, _mm_set1_epi32(0xffffff));
        }
        WIDE_CODE static V Gain(V level) { return _mm_i32gather_epi32(gain_wide, level, 4); }
        WIDE_CODE static V Scaled(V index, V gain)
        {
            return _mm_srai_epi32(
                _mm_mullo_epi32(_mm_i32gather_epi32(wave_memory_wide, index, 4), gain), 16);
        }
    };

    // One register of lanes: the constants of the block and the running state;
    // with ENVELOPE the envelopes step each sample and the gains follow.
    template <uint32_t WIDTH, bool ENVELOPE> struct Lanes {
        using O = Ops<WIDTH>;
        using V = typename O::V;
        V mod_step, car_step, mod_mask, car_mask, mod_base, car_base;
        V mod_gain, car_gain, shift, fm_mask, am_mask, left_mask, right_mask;
        V mod_phase, car_phase, older, newer;
        V mod_volume, car_volume, mod_counter, car_counter;
        V mod_envelope_step, car_envelope_step, mod_level, car_level;

        WIDE_CODE void Load(const WideBatch& b, uint32_t l)
        {
            mod_step = O::Load(b.mod_step + l);
            car_step = O::Load(b.car_step + l);
            mod_mask = O::Load(b.mod_mask + l);
            car_mask = O::Load(b.car_mask + l);
            mod_base = O::Load(b.mod_base + l);
            car_base = O::Load(b.car_base + l);
            mod_gain = O::Load(b.mod_gain + l);
            car_gain = O::Load(b.car_gain + l);
            shift = O::Load(b.shift + l);
            fm_mask = O::Load(b.fm_mask + l);
            am_mask = O::Load(b.am_mask + l);
            left_mask = O::Load(b.left_mask + l);
            right_mask = O::Load(b.right_mask + l);
            mod_phase = O::Load(b.mod_phase + l);
            car_phase = O::Load(b.car_phase + l);
            older = O::Load(b.older + l);
            newer = O::Load(b.newer + l);
            if (ENVELOPE) {
                mod_volume = O::Load(b.mod_volume + l);
                car_volume = O::Load(b.car_volume + l);
                mod_counter = O::Load(b.mod_counter + l);
                car_counter = O::Load(b.car_counter + l);
                mod_envelope_step = O::Load(b.mod_envelope_step + l);
                car_envelope_step = O::Load(b.car_envelope_step + l);
                mod_level = O::Load(b.mod_level + l);
                car_level = O::Load(b.car_level + l);
            }
        }

        WIDE_CODE void Store(WideBatch& b, uint32_t l) const
        {
            O::Store(b.mod_phase + l, mod_phase);
            O::Store(b.car_phase + l, car_phase);
            O::Store(b.older + l, older);
            O::Store(b.newer + l, newer);
            if (ENVELOPE) {
                O::Store(b.mod_volume + l, mod_volume);
                O::Store(b.car_volume + l, car_volume);
                O::Store(b.mod_counter + l, mod_counter);
                O::Store(b.car_counter + l, car_counter);
            }
        }

        // One envelope step: the volume moved by the carries out of the
        // fraction, and the gain of the new volume plus the level.
        WIDE_CODE static V Step(V& volume, V& counter, V step, V level)
        {
            counter = O::Add(counter, step);
            volume = O::Add(volume, O::Carries(counter));
            counter = O::Fraction(counter);
            return O::Gain(O::Add(volume, level));
        }

        // The next sample of every lane.
        WIDE_CODE V Sample()
        {
            // The modulator: its phase moved by its feedback, the sum of its
            // last two outputs shifted as an unsigned value.
            if (ENVELOPE) {
                mod_gain = Step(mod_volume, mod_counter, mod_envelope_step, mod_level);
                car_gain = Step(car_volume, car_counter, car_envelope_step, car_level);
            }
            mod_phase = O::Add(mod_phase, mod_step);
            const V feedback = O::ShiftRight(O::Add(older, newer), shift);
            const V mod_index
                = O::Add(O::And(O::Add(O::Index(mod_phase), feedback), mod_mask), mod_base);
            older = newer;
            newer = O::Scaled(mod_index, mod_gain);
            // The carrier: moved by the modulator's previous output, or that
            // output added.
            car_phase = O::Add(car_phase, car_step);
            const V car_index = O::Add(
                O::And(O::Add(O::Index(car_phase), O::And(older, fm_mask)), car_mask), car_base);
            return O::Add(O::Scaled(car_index, car_gain), O::And(older, am_mask));
        }
    };

    // One register of four-operator pairs.
    template <uint32_t WIDTH> struct PairLanes {
        using O = Ops<WIDTH>;
        using V = typename O::V;
        V step[4], mask[4], base[4], gain[4], phase[4];
        V older, newer, shift, to_second, to_third, to_fourth, add_first, add_second, add_third;
        V left_mask, right_mask;

        WIDE_CODE void Load(const WidePairBatch& b)
        {
            for (uint32_t k = 0; k < 4; ++k) {
                step[k] = O::Load(b.step[k]);
                mask[k] = O::Load(b.mask[k]);
                base[k] = O::Load(b.base[k]);
                gain[k] = O::Load(b.gain[k]);
                phase[k] = O::Load(b.phase[k]);
            }
            older = O::Load(b.older);
            newer = O::Load(b.newer);
            shift = O::Load(b.shift);
            to_second = O::Load(b.to_second);
            to_third = O::Load(b.to_third);
            to_fourth = O::Load(b.to_fourth);
            add_first = O::Load(b.add_first);
            add_second = O::Load(b.add_second);
            add_third = O::Load(b.add_third);
            left_mask = O::Load(b.left_mask);
            right_mask = O::Load(b.right_mask);
        }

        WIDE_CODE void Store(WidePairBatch& b) const
        {
            for (uint32_t k = 0; k < 4; ++k)
                O::Store(b.phase[k], phase[k]);
            O::Store(b.older, older);
            O::Store(b.newer, newer);
        }

        // Operator k's output, its phase moved by modulation.
        WIDE_CODE V Operator(uint32_t k, V modulation)
        {
            phase[k] = O::Add(phase[k], step[k]);
            const V index
                = O::Add(O::And(O::Add(O::Index(phase[k]), modulation), mask[k]), base[k]);
            return O::Scaled(index, gain[k]);
        }

        WIDE_CODE V Sample()
        {
            const V feedback = O::ShiftRight(O::Add(older, newer), shift);
            older = newer;
            newer = Operator(0, feedback);
            const V second = Operator(1, O::And(older, to_second));
            const V third = Operator(2, O::And(second, to_third));
            const V fourth = Operator(3, O::And(third, to_fourth));
            return O::Add(O::Add(fourth, O::And(older, add_first)),
                O::Add(O::And(second, add_second), O::And(third, add_third)));
        }
    };

    // The eight lane sums of eight vectors, in the vectors' order.
    WIDE_CODE inline __m256i LaneSums(const __m256i* v)
    {
        const __m256i a
            = _mm256_hadd_epi32(_mm256_hadd_epi32(v[0], v[1]), _mm256_hadd_epi32(v[2], v[3]));
        const __m256i b
            = _mm256_hadd_epi32(_mm256_hadd_epi32(v[4], v[5]), _mm256_hadd_epi32(v[6], v[7]));
        return _mm256_add_epi32(
            _mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
    }

    // Adds the lane sums of n (1-8) per-sample vectors to out.
    WIDE_CODE inline void AddSums(int32_t* out, __m256i* v, uint32_t n)
    {
        if (n == 8) {
            __m256i* p = reinterpret_cast<__m256i*>(out);
            _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), LaneSums(v)));
            return;
        }
        for (uint32_t j = n; j < 8; ++j)
            v[j] = _mm256_setzero_si256();
        alignas(32) int32_t sums[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(sums), LaneSums(v));
        for (uint32_t j = 0; j < n; ++j)
            out[j] += sums[j];
    }

    // GROUPS registers of eight lanes, then with TAIL one of four.
    template <uint32_t GROUPS, bool TAIL, bool STEREO, bool ENVELOPE>
    WIDE_CODE void Kernel(WideBatch& b, uint32_t from, uint32_t count, int32_t* out)
    {
        std::array<Lanes<8, ENVELOPE>, GROUPS> groups;
        Lanes<4, ENVELOPE> tail;
        for (uint32_t g = 0; g < GROUPS; ++g)
            groups[g].Load(b, 8 * g);
        if (TAIL)
            tail.Load(b, 8 * GROUPS);
        __m256i left[8], right[8];
        for (uint32_t i = from; i < count;) {
            const uint32_t n = std::min(8u, count - i);
            for (uint32_t j = 0; j < n; ++j) {
                __m256i l = _mm256_setzero_si256();
                __m256i r = _mm256_setzero_si256();
                for (Lanes<8, ENVELOPE>& lanes : groups) {
                    const __m256i v = lanes.Sample();
                    l = _mm256_add_epi32(l, _mm256_and_si256(v, lanes.left_mask));
                    if (STEREO)
                        r = _mm256_add_epi32(r, _mm256_and_si256(v, lanes.right_mask));
                }
                if (TAIL) {
                    const __m128i v = tail.Sample();
                    l = _mm256_add_epi32(
                        l, _mm256_zextsi128_si256(_mm_and_si128(v, tail.left_mask)));
                    if (STEREO)
                        r = _mm256_add_epi32(
                            r, _mm256_zextsi128_si256(_mm_and_si128(v, tail.right_mask)));
                }
                left[j] = l;
                right[j] = r;
            }
            AddSums(out + i, left, n);
            if (STEREO)
                AddSums(out + MAX_RENDER_FRAMES + i, right, n);
            i += n;
        }
        for (uint32_t g = 0; g < GROUPS; ++g)
            groups[g].Store(b, 8 * g);
        if (TAIL)
            tail.Store(b, 8 * GROUPS);
    }

    template <uint32_t WIDTH>
    WIDE_CODE void PairKernel(WidePairBatch& b, uint32_t from, uint32_t count, int32_t* out)
    {
        PairLanes<WIDTH> lanes;
        lanes.Load(b);
        __m256i left[8], right[8];
        for (uint32_t i = from; i < count;) {
            const uint32_t n = std::min(8u, count - i);
            for (uint32_t j = 0; j < n; ++j) {
                const typename PairLanes<WIDTH>::V v = lanes.Sample();
                if constexpr (WIDTH == 8) {
                    left[j] = _mm256_and_si256(v, lanes.left_mask);
                    right[j] = _mm256_and_si256(v, lanes.right_mask);
                } else {
                    left[j] = _mm256_zextsi128_si256(_mm_and_si128(v, lanes.left_mask));
                    right[j] = _mm256_zextsi128_si256(_mm_and_si128(v, lanes.right_mask));
                }
            }
            AddSums(out + i, left, n);
            AddSums(out + MAX_RENDER_FRAMES + i, right, n);
            i += n;
        }
        lanes.Store(b);
    }

    using KernelFn = void (*)(WideBatch&, uint32_t, uint32_t, int32_t*);

    // By stereo and the number of registers of four lanes the batch needs
    // (1-5): the eight-lane registers, then the four-lane tail.
    template <bool ENVELOPE>
    constexpr KernelFn KERNELS[2][5] = {
        {Kernel<0, true, false, ENVELOPE>, Kernel<1, false, false, ENVELOPE>,
            Kernel<1, true, false, ENVELOPE>, Kernel<2, false, false, ENVELOPE>,
            Kernel<2, true, false, ENVELOPE>},
        {Kernel<0, true, true, ENVELOPE>, Kernel<1, false, true, ENVELOPE>,
            Kernel<1, true, true, ENVELOPE>, Kernel<2, false, true, ENVELOPE>,
            Kernel<2, true, true, ENVELOPE>},
    };

} // namespace

bool WideSupported()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

void RenderWide(
    WideBatch& batch, bool envelopes, uint32_t from, uint32_t count, int32_t* out, bool stereo)
{
    if (!batch.count)
        return;
    // The spare lanes of the last register read entry 0 and add nothing.
    const uint32_t quads = (batch.count + 3) / 4;
    for (uint32_t lane = batch.count; lane < 4 * quads; ++lane) {
        batch.mod_phase[lane] = batch.car_phase[lane] = 0;
        batch.mod_step[lane] = batch.car_step[lane] = 0;
        batch.mod_mask[lane] = batch.car_mask[lane] = 0;
        batch.mod_base[lane] = batch.car_base[lane] = 0;
        batch.mod_gain[lane] = batch.car_gain[lane] = 0;
        batch.older[lane] = batch.newer[lane] = 0;
        batch.shift[lane] = 31;
        batch.fm_mask[lane] = batch.am_mask[lane] = 0;
        batch.left_mask[lane] = batch.right_mask[lane] = 0;
        batch.mod_volume[lane] = batch.car_volume[lane] = 511;
        batch.mod_counter[lane] = batch.car_counter[lane] = 0;
        batch.mod_envelope_step[lane] = batch.car_envelope_step[lane] = 0;
        batch.mod_level[lane] = batch.car_level[lane] = 0;
    }
    (envelopes ? KERNELS<true> : KERNELS<false>)[stereo][quads - 1](batch, from, count, out);
    batch.Store();
}

void RenderWidePairs(WidePairBatch& batch, uint32_t from, uint32_t count, int32_t* out)
{
    if (!batch.count)
        return;
    for (uint32_t lane = batch.count; lane < WIDE_PAIR_LANES; ++lane) {
        for (uint32_t k = 0; k < 4; ++k) {
            batch.phase[k][lane] = batch.step[k][lane] = 0;
            batch.mask[k][lane] = batch.base[k][lane] = 0;
            batch.gain[k][lane] = 0;
        }
        batch.older[lane] = batch.newer[lane] = 0;
        batch.shift[lane] = 31;
        batch.left_mask[lane] = batch.right_mask[lane] = 0;
    }
    if (batch.count <= 4)
        PairKernel<4>(batch, from, count, out);
    else
        PairKernel<8>(batch, from, count, out);
    batch.Store();
}

} // namespace QVOPL

#undef WIDE_CODE
