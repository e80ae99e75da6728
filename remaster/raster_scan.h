#pragma once
// What the two software rasterisers share: the hi-res layer's (remaster/raster.cpp) and the debug
// scene renderer's (remaster/scene_render.cpp) walk of a polygon's rows and of a line's steps,
// written once; each hands the pixels to a sink of its own (a layer's four-bit canvas with its
// coverage, a 32-bit picture).
//
//   scan::polygon_spans(points, scale, width, height, sink);   // sink.span(row, x0, x1) ...
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "remaster/hires.h"

namespace remaster::scan {

// floor and ceil without the library call the baseline instruction set needs for them; exact,
// since a double of this size converts to int64 without loss.
inline double ffloor(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
    const double t = double(int64_t(v));
    return t > v ? t - 1 : t;
}
inline double fceil(double v) {
    if (!(std::fabs(v) < 4.0e15)) return std::ceil(v);
    const double t = double(int64_t(v));
    return t < v ? t + 1 : t;
}

// A double as an int, held well inside int's range.
inline int clamp_int(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return int(v);
}

// A line's steps lo..hi narrowed to those whose value f(i) lies in vlo..vhi, found by bisection:
// f is monotone in the step, non-decreasing when `up`, so those steps form one range (empty when
// lo > hi afterwards). A line ending near the eye would otherwise take millions of steps outside
// the picture.
template <class F>
void narrow_steps(int64_t& lo, int64_t& hi, F f, bool up, double vlo, double vhi) {
    // First index in lo..hi + 1 for which pred holds, pred being false then true along i.
    auto first = [&](auto pred) {
        int64_t l0 = lo, h0 = hi + 1;
        while (l0 < h0) {
            const int64_t mid = l0 + (h0 - l0) / 2;
            if (pred(mid)) h0 = mid;
            else l0 = mid + 1;
        }
        return l0;
    };
    int64_t f0, f1;
    if (up) {
        f0 = first([&](int64_t i) { return f(i) >= vlo; });
        f1 = first([&](int64_t i) { return f(i) > vhi; }) - 1;
    } else {
        f0 = first([&](int64_t i) { return f(i) <= vhi; });
        f1 = first([&](int64_t i) { return f(i) < vlo; }) - 1;
    }
    lo = std::max(lo, f0);
    hi = std::min(hi, f1);
}

// The spans of a polygon in stock-pixel coordinates drawn at `s` pixels per stock pixel into a
// picture of w x h: row j is sampled at its centre (j + 1/2) / s, and a span covers the pixels
// from floor(s * left crossing) to ceil(s * right crossing) - 1, limited to the picture. The sink:
//
//   outline()                  the polygon is thinner than 1.5 stock pixels: its edges as lines,
//                              before its spans
//   begin(j0, j1, xmin, xmax)  the rows the spans lie in, and the polygon's stock-pixel x range
//   crossing(a, b, yc)         the x where the edge from a to b crosses the row centre yc (each
//                              renderer keeps the arithmetic its pictures were made with)
//   span(j, x0, x1)            one span, 0 <= x0 <= x1 < w
//
// The edges are taken once, each with the rows it crosses; between two consecutive edge ends the
// same edges cross every row, and with two of them (every convex polygon) each row has one span,
// from the lesser crossing to the greater; with more, the crossings are sorted and paired.
template <class Sink>
void polygon_spans(const std::vector<V2>& p, int s, int w, int h, Sink& sink) {
    const size_t n = p.size();
    if (n < 3) return;
    double xmin = p[0].x, xmax = p[0].x, ymin = p[0].y, ymax = p[0].y;
    for (const V2& v : p) {
        xmin = std::min(xmin, v.x);
        xmax = std::max(xmax, v.x);
        ymin = std::min(ymin, v.y);
        ymax = std::max(ymax, v.y);
    }
    if (std::min(xmax - xmin, ymax - ymin) < 1.5) sink.outline();
    const int j0 = std::max(0, clamp_int(ffloor(s * ymin)));
    const int j1 = std::min(clamp_int(fceil(s * ymax)), h - 1);
    if (j0 > j1) return;
    // Row j's centre grows with j, so an edge crosses the rows from the first whose centre
    // reaches its lower y to the first whose centre reaches its upper y, exclusive. The guess from
    // the product is checked against the exact comparison, so its rounding does not matter.
    struct Edge {
        V2 a, b;
        int ja, jb;
    };
    auto centre = [s](int j) { return (j + 0.5) / s; };
    auto first_reaching = [&](double y) {
        int g = std::min(std::max(clamp_int(fceil(y * s - 0.5)), j0), j1 + 1);
        while (g > j0 && centre(g - 1) >= y) --g;
        while (g <= j1 && !(centre(g) >= y)) ++g;
        return g;
    };
    thread_local std::vector<Edge> edge_store;
    thread_local std::vector<double> xs_store;
    thread_local std::vector<int> event_store;
    std::vector<Edge>& edges = edge_store;
    std::vector<int>& events = event_store;
    edges.clear();
    events.clear();
    for (size_t k = 0; k < n; ++k) {
        const V2& a = p[k];
        const V2& b = p[k + 1 == n ? 0 : k + 1];
        const int ja = first_reaching(std::min(a.y, b.y)), jb = first_reaching(std::max(a.y, b.y));
        if (ja >= jb) continue;
        edges.push_back({a, b, ja, jb});
        events.push_back(ja);
        events.push_back(jb);
    }
    if (edges.empty()) return;
    std::sort(events.begin(), events.end());
    events.erase(std::unique(events.begin(), events.end()), events.end());
    xs_store.resize(edges.size());
    double* const xs = xs_store.data();
    sink.begin(j0, j1, xmin, xmax);
    auto crossing = [&sink](const Edge& e, double yc) { return sink.crossing(e.a, e.b, yc); };
    auto span = [&](int j, double xl, double xr) {
        const int xa = std::max(0, clamp_int(ffloor(s * xl)));
        const int xb = std::min(clamp_int(fceil(s * xr)) - 1, w - 1);
        if (xa <= xb) sink.span(j, xa, xb);
    };
    for (size_t q = 0; q + 1 < events.size(); ++q) {
        const int ya = events[q], yb = events[q + 1];
        size_t na = 0;
        const Edge* active[2] = {nullptr, nullptr};
        for (const Edge& e : edges)
            if (e.ja <= ya && ya < e.jb) {
                if (na < 2) active[na] = &e;
                ++na;
            }
        if (na < 2) continue;
        if (na == 2) {
            const Edge& e0 = *active[0];
            const Edge& e1 = *active[1];
            for (int j = ya; j < yb; ++j) {
                const double yc = centre(j);
                const double x0 = crossing(e0, yc), x1 = crossing(e1, yc);
                const bool swap = x1 < x0;
                span(j, swap ? x1 : x0, swap ? x0 : x1);
            }
            continue;
        }
        for (int j = ya; j < yb; ++j) {
            const double yc = centre(j);
            size_t nx = 0;
            for (const Edge& e : edges)
                if (e.ja <= j && j < e.jb) xs[nx++] = crossing(e, yc);
            std::sort(xs, xs + nx);
            for (size_t k = 0; k + 1 < nx; k += 2) span(j, xs[k], xs[k + 1]);
        }
    }
}

}  // namespace remaster::scan
