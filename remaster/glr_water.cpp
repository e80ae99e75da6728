// Water triangulation: the game's water outlines cut into triangles by ear clipping, once at
// set-up, for the renderer's stencil mask.
#include <algorithm>

#include "remaster/glr_state.h"

namespace glr {

namespace {

using Point = std::pair<double, double>;

// Bounds the ear search for any input; an outline has at most 18 points.
constexpr int kMaxEars = 10000;

// Twice the signed area of a, b, p: positive with p to the left of a to b, 0 with all three on one
// line. (0,0), (1,0), (0,1) gives 1.
double cross(const Point& a, const Point& b, const Point& p) {
    return (b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first);
}

void emit(const Point& a, const Point& b, const Point& c, int32_t level, std::vector<State::WaterTri>& out) {
    State::WaterTri t;
    t.x[0] = a.first, t.x[1] = b.first, t.x[2] = c.first;
    t.z[0] = a.second, t.z[1] = b.second, t.z[2] = c.second;
    t.level = level;
    out.push_back(t);
}

}  // namespace

// Adds nothing when fewer than three points remain after the repeats are dropped; otherwise n
// points give n - 2 triangles, from ears and fan together.
void triangulate(const std::vector<Point>& points, int32_t level, std::vector<State::WaterTri>& out) {
    std::vector<Point> p;
    for (const Point& q : points)
        if (p.empty() || q != p.back()) p.push_back(q);
    if (p.size() <= 1) return;
    if (p.front() == p.back()) p.pop_back();
    if (p.size() < 3) return;
    const size_t n = p.size();
    double s = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[(i + 1) % n];
        s += a.first * b.second - a.second * b.first;
    }
    // The ear test below takes a positive cross as a convex corner, which holds only when the
    // signed area is positive.
    if (s < 0) std::reverse(p.begin(), p.end());

    std::vector<size_t> idx(n);
    for (size_t i = 0; i < n; ++i) idx[i] = i;
    int ears = 0;
    while (idx.size() > 3 && ears < kMaxEars) {
        const size_t m = idx.size();
        bool cut = false;
        for (size_t j = 0; j < m && !cut; ++j) {
            const size_t ia = idx[(j + m - 1) % m], ib = idx[j], ic = idx[(j + 1) % m];
            const Point &a = p[ia], &b = p[ib], &c = p[ic];
            if (!(cross(a, b, c) > 0)) continue;
            bool blocked = false;
            for (size_t k = 0; k < m && !blocked; ++k) {
                const size_t ip = idx[k];
                if (ip == ia || ip == ib || ip == ic) continue;
                const Point& q = p[ip];
                // A point on an edge counts as inside, so an outline that touches the candidate
                // triangle blocks it.
                blocked = cross(a, b, q) >= 0 && cross(b, c, q) >= 0 && cross(c, a, q) >= 0;
            }
            if (blocked) continue;
            emit(a, b, c, level, out);
            // Only the index goes; p keeps its points, so the other indices stay valid.
            idx.erase(idx.begin() + std::ptrdiff_t(j));
            ++ears;
            cut = true;
        }
        if (!cut) break;
    }
    // Three indices left make the last triangle; more, when no ear was found, become a fan from
    // the first.
    for (size_t k = 2; k < idx.size(); ++k) emit(p[idx[0]], p[idx[k - 1]], p[idx[k]], level, out);
}

}  // namespace glr
