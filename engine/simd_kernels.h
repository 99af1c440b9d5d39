#pragma once

// The kernel bodies, written once over a vector type V (kWidth lanes) and a
// scalar type S for the remainders (ScalarLanes below). Each kernel translation
// unit includes this with its own V declared in an anonymous namespace, and
// ScalarLanes is in one too, so instantiations compiled for different
// instruction sets never merge at link time.
//
// V and S provide: Reg, kWidth, load, store, loadReversed (lanes p[0], p[−1],
// ...), broadcast, add, sub, mul, fma(a, b, c) = a·b + c and
// fnma(a, b, c) = c − a·b, both with a single rounding. V also provides, for
// h < kWidth: swapLanes<h> (lane l takes lane l ^ h) and selectBottom<h>(top,
// bottom) (lanes with bit h set from bottom, the others from top). V may
// choose how the work is traversed, never its arithmetic: kTermGroup (vectors
// of bins per pass over the terms), kSweepBins (from this many bins on, terms
// two at a time over the whole spectrum) and transpose(rows) (the small
// butterfly stages on turned tiles).

#include "engine/simd.h"

namespace tessary::simd {
namespace {

// One lane, for the remainders and for the scalar kernel set. __builtin_fmaf
// rather than std::fma: inside a target pragma it becomes the hardware
// instruction, where std::fma, compiled outside it, stays a library call.
struct ScalarLanes {
  using Reg = float;
  static constexpr int kWidth = 1;
  static Reg load(const float* p) { return *p; }
  static void store(float* p, Reg v) { *p = v; }
  static Reg loadReversed(const float* p) { return *p; }
  static Reg broadcast(float v) { return v; }
  static Reg add(Reg a, Reg b) { return a + b; }
  static Reg sub(Reg a, Reg b) { return a - b; }
  static Reg mul(Reg a, Reg b) { return a * b; }
  static Reg fma(Reg a, Reg b, Reg c) { return __builtin_fmaf(a, b, c); }
  static Reg fnma(Reg a, Reg b, Reg c) { return __builtin_fmaf(-a, b, c); }
};

}  // namespace

template <class V, class S>
struct KernelBodies {
  template <class T>
  static void multiplyAccumulateAt(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                                   float* aRe, float* aIm, int i) {
    const auto xr = T::load(xRe + i), xi = T::load(xIm + i);
    const auto hr = T::load(hRe + i), hi = T::load(hIm + i);
    const auto re = T::fnma(xi, hi, T::mul(xr, hr));
    const auto im = T::fma(hr, xi, T::mul(xr, hi));
    T::store(aRe + i, T::add(T::load(aRe + i), re));
    T::store(aIm + i, T::add(T::load(aIm + i), im));
  }

  static void multiplyAccumulate(const float* xRe, const float* xIm, const float* hRe, const float* hIm,
                                 float* aRe, float* aIm, int bins) {
    int i = 0;
    for (; i + V::kWidth <= bins; i += V::kWidth) multiplyAccumulateAt<V>(xRe, xIm, hRe, hIm, aRe, aIm, i);
    for (; i < bins; ++i) multiplyAccumulateAt<S>(xRe, xIm, hRe, hIm, aRe, aIm, i);
  }

  template <class T>
  static void multiplyAccumulateTermsAt(const float* const* xRe, const float* const* xIm,
                                        const float* const* hRe, const float* const* hIm, int terms,
                                        float* aRe, float* aIm, int i) {
    auto sumRe = T::load(aRe + i), sumIm = T::load(aIm + i);
    for (int t = 0; t < terms; ++t) {
      const auto xr = T::load(xRe[t] + i), xi = T::load(xIm[t] + i);
      const auto hr = T::load(hRe[t] + i), hi = T::load(hIm[t] + i);
      sumRe = T::add(sumRe, T::fnma(xi, hi, T::mul(xr, hr)));
      sumIm = T::add(sumIm, T::fma(hr, xi, T::mul(xr, hi)));
    }
    T::store(aRe + i, sumRe);
    T::store(aIm + i, sumIm);
  }

  // Two vectors of bins per term, written out: 32-bit ARM keeps an array of
  // vectors on the stack.
  static void multiplyAccumulateTermsPairAt(const float* const* xRe, const float* const* xIm,
                                            const float* const* hRe, const float* const* hIm, int terms,
                                            float* aRe, float* aIm, int i) {
    constexpr int w = V::kWidth;
    auto sumRe0 = V::load(aRe + i), sumIm0 = V::load(aIm + i);
    auto sumRe1 = V::load(aRe + i + w), sumIm1 = V::load(aIm + i + w);
    for (int t = 0; t < terms; ++t) {
      const float* xr = xRe[t] + i;
      const float* xi = xIm[t] + i;
      const float* hr = hRe[t] + i;
      const float* hi = hIm[t] + i;
      const auto xr0 = V::load(xr), xi0 = V::load(xi), hr0 = V::load(hr), hi0 = V::load(hi);
      sumRe0 = V::add(sumRe0, V::fnma(xi0, hi0, V::mul(xr0, hr0)));
      sumIm0 = V::add(sumIm0, V::fma(hr0, xi0, V::mul(xr0, hi0)));
      const auto xr1 = V::load(xr + w), xi1 = V::load(xi + w), hr1 = V::load(hr + w), hi1 = V::load(hi + w);
      sumRe1 = V::add(sumRe1, V::fnma(xi1, hi1, V::mul(xr1, hr1)));
      sumIm1 = V::add(sumIm1, V::fma(hr1, xi1, V::mul(xr1, hi1)));
    }
    V::store(aRe + i, sumRe0);
    V::store(aIm + i, sumIm0);
    V::store(aRe + i + w, sumRe1);
    V::store(aIm + i + w, sumIm1);
  }

  // Several vectors of bins per term: each term's four pointers are loaded
  // once for all of them. Every bin still gets its additions in term order.
  template <int group>
  static void multiplyAccumulateTermsGroupAt(const float* const* xRe, const float* const* xIm,
                                             const float* const* hRe, const float* const* hIm, int terms,
                                             float* aRe, float* aIm, int i) {
    constexpr int w = V::kWidth;
    typename V::Reg sumRe[group], sumIm[group];
#pragma GCC unroll 8
    for (int v = 0; v < group; ++v) {
      sumRe[v] = V::load(aRe + i + v * w);
      sumIm[v] = V::load(aIm + i + v * w);
    }
    for (int t = 0; t < terms; ++t) {
      const float* xr = xRe[t] + i;
      const float* xi = xIm[t] + i;
      const float* hr = hRe[t] + i;
      const float* hi = hIm[t] + i;
#pragma GCC unroll 8
      for (int v = 0; v < group; ++v) {
        const auto xrv = V::load(xr + v * w), xiv = V::load(xi + v * w);
        const auto hrv = V::load(hr + v * w), hiv = V::load(hi + v * w);
        sumRe[v] = V::add(sumRe[v], V::fnma(xiv, hiv, V::mul(xrv, hrv)));
        sumIm[v] = V::add(sumIm[v], V::fma(hrv, xiv, V::mul(xrv, hiv)));
      }
    }
#pragma GCC unroll 8
    for (int v = 0; v < group; ++v) {
      V::store(aRe + i + v * w, sumRe[v]);
      V::store(aIm + i + v * w, sumIm[v]);
    }
  }

  // Vectors of bins per term pass: as many as the registers hold with room
  // for the loads (a vector set may say; two otherwise).
  static constexpr int termGroup() {
    if constexpr (requires { V::kTermGroup; })
      return V::kTermGroup;
    else
      return 2;
  }

  // Spectra this large come from memory rather than the caches: a vector set
  // may name the size from which whole-spectrum sweeps pay (none otherwise).
  static constexpr int sweepBins() {
    if constexpr (requires { V::kSweepBins; })
      return V::kSweepBins;
    else
      return 0;
  }

  static void addTermAt(const float* xRe, const float* xIm, const float* hRe, const float* hIm, int i,
                        typename V::Reg& sumRe, typename V::Reg& sumIm) {
    const auto xr = V::load(xRe + i), xi = V::load(xIm + i), hr = V::load(hRe + i), hi = V::load(hIm + i);
    sumRe = V::add(sumRe, V::fnma(xi, hi, V::mul(xr, hr)));
    sumIm = V::add(sumIm, V::fma(hr, xi, V::mul(xr, hi)));
  }

  // Two terms at a time over every bin, the sums stored between the sweeps:
  // eight streams that the hardware prefetchers follow, where a pass over
  // all terms at once reads four per term. Every bin still gets its
  // additions in term order, and the last bins take the scalar path.
  static void multiplyAccumulateTermsSweeps(const float* const* xRe, const float* const* xIm,
                                            const float* const* hRe, const float* const* hIm, int terms,
                                            float* aRe, float* aIm, int bins) {
    constexpr int w = V::kWidth;
    const int vectorBins = bins - bins % w;
    int t = 0;
    for (; t + 1 < terms; t += 2) {
      // Two vectors of bins a sweep step: the eight pointers are read once for both.
      int i = 0;
      for (; i + 2 * w <= vectorBins; i += 2 * w) {
        auto re0 = V::load(aRe + i), im0 = V::load(aIm + i);
        auto re1 = V::load(aRe + i + w), im1 = V::load(aIm + i + w);
        addTermAt(xRe[t], xIm[t], hRe[t], hIm[t], i, re0, im0);
        addTermAt(xRe[t], xIm[t], hRe[t], hIm[t], i + w, re1, im1);
        addTermAt(xRe[t + 1], xIm[t + 1], hRe[t + 1], hIm[t + 1], i, re0, im0);
        addTermAt(xRe[t + 1], xIm[t + 1], hRe[t + 1], hIm[t + 1], i + w, re1, im1);
        V::store(aRe + i, re0);
        V::store(aIm + i, im0);
        V::store(aRe + i + w, re1);
        V::store(aIm + i + w, im1);
      }
      for (; i < vectorBins; i += w) {
        auto sumRe = V::load(aRe + i), sumIm = V::load(aIm + i);
        addTermAt(xRe[t], xIm[t], hRe[t], hIm[t], i, sumRe, sumIm);
        addTermAt(xRe[t + 1], xIm[t + 1], hRe[t + 1], hIm[t + 1], i, sumRe, sumIm);
        V::store(aRe + i, sumRe);
        V::store(aIm + i, sumIm);
      }
    }
    if (t < terms)
      for (int i = 0; i < vectorBins; i += w)
        multiplyAccumulateAt<V>(xRe[t], xIm[t], hRe[t], hIm[t], aRe, aIm, i);
    for (int i = vectorBins; i < bins; ++i)
      multiplyAccumulateTermsAt<S>(xRe, xIm, hRe, hIm, terms, aRe, aIm, i);
  }

  static void multiplyAccumulateTerms(const float* const* xRe, const float* const* xIm,
                                      const float* const* hRe, const float* const* hIm, int terms, float* aRe,
                                      float* aIm, int bins) {
    if constexpr (sweepBins() > 0) {
      if (bins >= sweepBins()) {
        multiplyAccumulateTermsSweeps(xRe, xIm, hRe, hIm, terms, aRe, aIm, bins);
        return;
      }
    }
    int i = 0;
    if constexpr (V::kWidth > 1) {
      constexpr int group = termGroup();
      for (; i + group * V::kWidth <= bins; i += group * V::kWidth) {
        if constexpr (group == 2)
          multiplyAccumulateTermsPairAt(xRe, xIm, hRe, hIm, terms, aRe, aIm, i);
        else
          multiplyAccumulateTermsGroupAt<group>(xRe, xIm, hRe, hIm, terms, aRe, aIm, i);
      }
    }
    for (; i + V::kWidth <= bins; i += V::kWidth)
      multiplyAccumulateTermsAt<V>(xRe, xIm, hRe, hIm, terms, aRe, aIm, i);
    for (; i < bins; ++i) multiplyAccumulateTermsAt<S>(xRe, xIm, hRe, hIm, terms, aRe, aIm, i);
  }

  // One butterfly group lane set: a at index `top`, b at index `top + half`.
  template <class T, bool conjugate>
  static void butterflyAt(float* re, float* im, int top, int half, const float* wRe, const float* wIm) {
    const int bottom = top + half;
    const auto br = T::load(re + bottom), bi = T::load(im + bottom);
    const auto wr = T::load(wRe), wi = T::load(wIm);
    typename T::Reg pr, pi;
    twiddleProduct<T, conjugate>(br, bi, wr, wi, pr, pi);
    const auto ar = T::load(re + top), ai = T::load(im + top);
    T::store(re + bottom, T::sub(ar, pr));
    T::store(im + bottom, T::sub(ai, pi));
    T::store(re + top, T::add(ar, pr));
    T::store(im + top, T::add(ai, pi));
  }

  // p = w·b, the same two roundings for every element whichever path runs it.
  template <class T, bool conjugate>
  static void twiddleProduct(typename T::Reg br, typename T::Reg bi, typename T::Reg wr, typename T::Reg wi,
                             typename T::Reg& pr, typename T::Reg& pi) {
    if constexpr (!conjugate) {
      pr = T::fnma(bi, wi, T::mul(br, wr));
      pi = T::fma(br, wi, T::mul(bi, wr));
    } else {
      pr = T::fma(bi, wi, T::mul(br, wr));
      pi = T::fnma(br, wi, T::mul(bi, wr));
    }
  }

  // One stage with half-span h < kWidth inside one register of `kWidth`
  // consecutive elements: lane l pairs with lane l ^ h; top lanes (bit h
  // clear) keep a + p, bottom lanes a − p, p computed from the bottom value.
  template <int h, bool conjugate>
  static void stageInRegister(typename V::Reg& re, typename V::Reg& im, typename V::Reg wr,
                              typename V::Reg wi) {
    const auto swappedRe = V::template swapLanes<h>(re), swappedIm = V::template swapLanes<h>(im);
    const auto ar = V::template selectBottom<h>(re, swappedRe),
               ai = V::template selectBottom<h>(im, swappedIm);
    const auto br = V::template selectBottom<h>(swappedRe, re),
               bi = V::template selectBottom<h>(swappedIm, im);
    typename V::Reg pr, pi;
    twiddleProduct<V, conjugate>(br, bi, wr, wi, pr, pi);
    re = V::template selectBottom<h>(V::add(ar, pr), V::sub(ar, pr));
    im = V::template selectBottom<h>(V::add(ai, pi), V::sub(ai, pi));
  }

  // The stages with half-span below the vector width, all in registers, one
  // block of `kWidth` elements at a time.
  template <bool conjugate>
  static void smallStages(float* re, float* im, int halfSize, const float* twiddleRe,
                          const float* twiddleIm) {
    // Lane l of stage h uses twiddle l mod h of that stage.
    typename V::Reg wr[8], wi[8];
    int stageCount = 0;
    for (int h = 1; h < V::kWidth; h *= 2, ++stageCount) {
      float laneRe[V::kWidth], laneIm[V::kWidth];
      for (int lane = 0; lane < V::kWidth; ++lane) {
        laneRe[lane] = twiddleRe[h - 1 + (lane & (h - 1))];
        laneIm[lane] = twiddleIm[h - 1 + (lane & (h - 1))];
      }
      wr[stageCount] = V::load(laneRe);
      wi[stageCount] = V::load(laneIm);
    }
    for (int block = 0; block < halfSize; block += V::kWidth) {
      auto r = V::load(re + block), i = V::load(im + block);
      stageInRegister<1, conjugate>(r, i, wr[0], wi[0]);
      if constexpr (V::kWidth > 2) stageInRegister<2, conjugate>(r, i, wr[1], wi[1]);
      if constexpr (V::kWidth > 4) stageInRegister<4, conjugate>(r, i, wr[2], wi[2]);
      static_assert(V::kWidth <= 8, "in-register stages cover widths up to 8");
      V::store(re + block, r);
      V::store(im + block, i);
    }
  }

  // The same stages on kWidth × kWidth elements at a time, turned so that
  // register k holds element k of each group of kWidth: lane pairs become
  // register pairs, and the butterflies need no shuffles but the two turns.
  // For vector sets with a transpose (V::transpose).
  template <bool conjugate>
  static void smallStagesTransposed(float* re, float* im, int halfSize, const float* twiddleRe,
                                    const float* twiddleIm) {
    constexpr int w = V::kWidth;
    for (int block = 0; block < halfSize; block += w * w) {
      typename V::Reg r[w], i[w];
#pragma GCC unroll 8
      for (int k = 0; k < w; ++k) {
        r[k] = V::load(re + block + k * w);
        i[k] = V::load(im + block + k * w);
      }
      V::transpose(r);
      V::transpose(i);
#pragma GCC unroll 8
      for (int h = 1; h < w; h *= 2) {
#pragma GCC unroll 8
        for (int k = 0; k < w; ++k) {
          if ((k & h) != 0) continue;
          const int twiddle = h - 1 + (k & (h - 1));
          butterflyInRegisters<V, conjugate>(r[k], i[k], r[k + h], i[k + h], V::broadcast(twiddleRe[twiddle]),
                                             V::broadcast(twiddleIm[twiddle]));
        }
      }
      V::transpose(r);
      V::transpose(i);
#pragma GCC unroll 8
      for (int k = 0; k < w; ++k) {
        V::store(re + block + k * w, r[k]);
        V::store(im + block + k * w, i[k]);
      }
    }
  }

  // a, b ← a + w·b, a − w·b on values already in registers.
  template <class T, bool conjugate>
  static void butterflyInRegisters(typename T::Reg& ar, typename T::Reg& ai, typename T::Reg& br,
                                   typename T::Reg& bi, typename T::Reg wr, typename T::Reg wi) {
    typename T::Reg pr, pi;
    twiddleProduct<T, conjugate>(br, bi, wr, wi, pr, pi);
    br = T::sub(ar, pr);
    bi = T::sub(ai, pi);
    ar = T::add(ar, pr);
    ai = T::add(ai, pi);
  }

  // The stages of half-span h and 2h in one pass over memory: per quarter
  // offset n of a 4h span, x0..x3 at n, n + h, n + 2h, n + 3h take the first
  // stage's butterflies (x0, x1) and (x2, x3) with twiddle n of stage h, then
  // the second's (x0, x2) and (x1, x3) with twiddles n and n + h of stage 2h:
  // each element sees exactly the operations of the two separate stages.
  template <bool conjugate>
  static void twoStages(float* re, float* im, int halfSize, int h, const float* twiddleRe,
                        const float* twiddleIm) {
    const float* w1Re = twiddleRe + (h - 1);
    const float* w1Im = twiddleIm + (h - 1);
    const float* w2Re = twiddleRe + (2 * h - 1);
    const float* w2Im = twiddleIm + (2 * h - 1);
    for (int group = 0; group < halfSize; group += 4 * h) {
      for (int n = 0; n < h; n += V::kWidth) {
        float* r = re + group + n;
        float* i = im + group + n;
        auto r0 = V::load(r), i0 = V::load(i);
        auto r1 = V::load(r + h), i1 = V::load(i + h);
        auto r2 = V::load(r + 2 * h), i2 = V::load(i + 2 * h);
        auto r3 = V::load(r + 3 * h), i3 = V::load(i + 3 * h);
        const auto firstRe = V::load(w1Re + n), firstIm = V::load(w1Im + n);
        butterflyInRegisters<V, conjugate>(r0, i0, r1, i1, firstRe, firstIm);
        butterflyInRegisters<V, conjugate>(r2, i2, r3, i3, firstRe, firstIm);
        butterflyInRegisters<V, conjugate>(r0, i0, r2, i2, V::load(w2Re + n), V::load(w2Im + n));
        butterflyInRegisters<V, conjugate>(r1, i1, r3, i3, V::load(w2Re + n + h), V::load(w2Im + n + h));
        V::store(r, r0);
        V::store(i, i0);
        V::store(r + h, r1);
        V::store(i + h, i1);
        V::store(r + 2 * h, r2);
        V::store(i + 2 * h, i2);
        V::store(r + 3 * h, r3);
        V::store(i + 3 * h, i3);
      }
    }
  }

  template <bool conjugate>
  static void stages(float* re, float* im, int halfSize, const float* twiddleRe, const float* twiddleIm) {
    int half = 1;
    if constexpr (V::kWidth > 1) {
      if (halfSize >= V::kWidth) {
        if constexpr (requires(typename V::Reg(&rows)[V::kWidth]) { V::transpose(rows); }) {
          if (halfSize % (V::kWidth * V::kWidth) == 0)
            smallStagesTransposed<conjugate>(re, im, halfSize, twiddleRe, twiddleIm);
          else
            smallStages<conjugate>(re, im, halfSize, twiddleRe, twiddleIm);
        } else {
          smallStages<conjugate>(re, im, halfSize, twiddleRe, twiddleIm);
        }
        half = V::kWidth;
        for (; 2 * half < halfSize; half *= 4)
          twoStages<conjugate>(re, im, halfSize, half, twiddleRe, twiddleIm);
      }
    }
    for (; half < halfSize; half *= 2) oneStage<conjugate>(re, im, halfSize, half, twiddleRe, twiddleIm);
  }

  template <bool conjugate>
  static void oneStage(float* re, float* im, int halfSize, int half, const float* twiddleRe,
                       const float* twiddleIm) {
    const float* wRe = twiddleRe + (half - 1);
    const float* wIm = twiddleIm + (half - 1);
    for (int group = 0; group < halfSize; group += 2 * half) {
      int n = 0;
      for (; n + V::kWidth <= half; n += V::kWidth)
        butterflyAt<V, conjugate>(re, im, group + n, half, wRe + n, wIm + n);
      for (; n < half; ++n) butterflyAt<S, conjugate>(re, im, group + n, half, wRe + n, wIm + n);
    }
  }

  static void forwardStage(float* re, float* im, int halfSize, int half, const float* twiddleRe,
                           const float* twiddleIm) {
    oneStage<false>(re, im, halfSize, half, twiddleRe, twiddleIm);
  }

  static void inverseStage(float* re, float* im, int halfSize, int half, const float* twiddleRe,
                           const float* twiddleIm) {
    oneStage<true>(re, im, halfSize, half, twiddleRe, twiddleIm);
  }

  static void forwardStages(float* re, float* im, int halfSize, const float* twiddleRe,
                            const float* twiddleIm) {
    stages<false>(re, im, halfSize, twiddleRe, twiddleIm);
  }

  static void inverseStages(float* re, float* im, int halfSize, const float* twiddleRe,
                            const float* twiddleIm) {
    stages<true>(re, im, halfSize, twiddleRe, twiddleIm);
  }

  // Bins j .. j + kWidth − 1 pair with k = M − j down to M − j − kWidth + 1.
  template <class T>
  static void unpackAt(const float* zRe, const float* zIm, const float* cosTable, const float* sinTable,
                       int halfSize, float* outRe, float* outIm, int j) {
    const int k = halfSize - j;
    const auto half = T::broadcast(0.5f), minusHalf = T::broadcast(-0.5f);
    const auto rj = T::load(zRe + j), ij = T::load(zIm + j);
    const auto rk = T::loadReversed(zRe + k), ik = T::loadReversed(zIm + k);
    const auto c = T::load(cosTable + j), s = T::load(sinTable + j);
    const auto m = T::mul(T::add(ij, ik), half);
    const auto o = T::mul(T::sub(rj, rk), minusHalf);
    const auto re = T::add(T::fnma(s, o, T::mul(c, m)), T::mul(T::add(rj, rk), half));
    const auto im = T::add(T::fma(s, m, T::mul(c, o)), T::mul(T::sub(ij, ik), half));
    T::store(outRe + j, re);
    T::store(outIm + j, im);
  }

  static void unpack(const float* zRe, const float* zIm, const float* cosTable, const float* sinTable,
                     int halfSize, float* outRe, float* outIm) {
    int j = 1;
    for (; j + V::kWidth <= halfSize; j += V::kWidth)
      unpackAt<V>(zRe, zIm, cosTable, sinTable, halfSize, outRe, outIm, j);
    for (; j < halfSize; ++j) unpackAt<S>(zRe, zIm, cosTable, sinTable, halfSize, outRe, outIm, j);
  }

  template <class T>
  static void packAt(const float* xRe, const float* xIm, const float* cosTable, const float* sinTable,
                     const int* bitReverse, int halfSize, float* zRe, float* zIm, int j) {
    const int k = halfSize - j;
    const auto rj = T::load(xRe + j), ij = T::load(xIm + j);
    const auto rk = T::loadReversed(xRe + k), ik = T::loadReversed(xIm + k);
    const auto c = T::load(cosTable + j), s = T::load(sinTable + j);
    const auto d = T::sub(rj, rk);
    const auto u = T::add(ij, ik);
    const auto re = T::fnma(c, u, T::fma(s, d, T::add(rj, rk)));
    const auto im = T::fma(s, u, T::fma(c, d, T::sub(ij, ik)));
    float lanesRe[V::kWidth], lanesIm[V::kWidth];
    T::store(lanesRe, re);
    T::store(lanesIm, im);
    for (int lane = 0; lane < T::kWidth; ++lane) {
      zRe[bitReverse[j + lane]] = lanesRe[lane];
      zIm[bitReverse[j + lane]] = lanesIm[lane];
    }
  }

  static void pack(const float* xRe, const float* xIm, const float* cosTable, const float* sinTable,
                   const int* bitReverse, int halfSize, float* zRe, float* zIm) {
    int j = 0;
    for (; j + V::kWidth <= halfSize; j += V::kWidth)
      packAt<V>(xRe, xIm, cosTable, sinTable, bitReverse, halfSize, zRe, zIm, j);
    for (; j < halfSize; ++j) packAt<S>(xRe, xIm, cosTable, sinTable, bitReverse, halfSize, zRe, zIm, j);
  }

  // Settles on the target once less than this remains.
  static constexpr float kSettled = 1e-6f;

  static float advance(SmoothedValue& value) {
    float next = S::fma(value.coefficient, value.target - value.current, value.current);
    // Near 1.0 a 30 ms step rounds away long before the remaining difference
    // is below kSettled (at 48 kHz the glide stalls about 4e-5 short of the
    // target); a step that no longer moves lands on the target as well.
    if (__builtin_fabsf(value.target - next) < kSettled || next == value.current) next = value.target;
    value.current = next;
    return next;
  }

  static void smoothAndMix(const float* dry0, const float* dry1, const float* wet0, const float* wet1,
                           float* out0, float* out1, int count, SmoothedValue& mix, SmoothedValue& gain) {
    for (int i = 0; i < count; ++i) {
      const float m = advance(mix);
      const float g = advance(gain);
      if (out0 != nullptr) out0[i] = S::fma(wet0[i] - dry0[i], m, dry0[i]) * g;
      if (out1 != nullptr) out1[i] = S::fma(wet1[i] - dry1[i], m, dry1[i]) * g;
    }
  }

  static constexpr Kernels table(const char* name) {
    return Kernels{name,
                   multiplyAccumulate,
                   multiplyAccumulateTerms,
                   forwardStages,
                   inverseStages,
                   forwardStage,
                   inverseStage,
                   unpack,
                   pack,
                   smoothAndMix};
  }
};

}  // namespace tessary::simd
