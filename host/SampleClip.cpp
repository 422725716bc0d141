#include "SampleClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace headless {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// Both motions repeat within the default clip length, so the 4 s clip loops
// without a jump: one walk across and back, five steps.
constexpr double kWalkPeriodSec = 4.0;
constexpr double kStepFrequencyHz = 1.25;
// Width of the alpha ramp at the figure's outline, in pixels: soft enough to
// look keyed, narrow enough that the mask stays sharp.
constexpr double kEdgePx = 1.5;

struct Vec2 {
    double x, y;
};
Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, double s) { return {a.x * s, a.y * s}; }
double Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// A limb hanging from `from` at `angleRad` from straight down (positive swings forward, +x).
Vec2 Hang(Vec2 from, double angleRad, double length) {
    return {from.x + std::sin(angleRad) * length, from.y - std::cos(angleRad) * length};
}

// The same, rising from `from` at `angleRad` from straight up.
Vec2 Rise(Vec2 from, double angleRad, double length) {
    return {from.x + std::sin(angleRad) * length, from.y + std::cos(angleRad) * length};
}

enum class Texture { Stripes, Patches, Gradient, Head };

// One body part: a capsule (a segment with a radius) and the texture it wears.
struct Part {
    Vec2 a, b;
    double radiusPx;
    Texture texture;
    uint8_t shade;  // tells the two arms and the two legs apart
};

struct Colour {
    double r, g, b;
};

uint32_t Hash(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

double Fract(double v) { return v - std::floor(v); }

// Straight colour of `part` at pixel `p`; `along` runs 0..1 from a to b. The
// patterns are fixed to the body (relative to `origin`, scaled by `unitPx`), so
// they move with it and optical flow sees real motion, not a sliding texture.
Colour Shade(const Part& part, Vec2 p, double along, Vec2 origin, double unitPx) {
    const Vec2 local = (p - origin) * (1.0 / unitPx);
    const double dim = part.shade != 0 ? 0.8 : 1.0;
    switch (part.texture) {
        case Texture::Stripes: {
            const bool band = Fract((local.x + local.y) / 0.07) < 0.5;
            return band ? Colour{220, 70, 55} : Colour{245, 205, 80};
        }
        case Texture::Patches: {
            const uint32_t h = Hash(static_cast<int32_t>(std::floor(local.x / 0.05)),
                                    static_cast<int32_t>(std::floor(local.y / 0.05)));
            const double v = 0.55 + 0.45 * static_cast<double>(h & 0xFFu) / 255.0;
            return {40 * v * dim, 90 * v * dim, 190 * v * dim};
        }
        case Texture::Gradient: {
            const bool cuff = Fract(along * 3.0) < 0.2;
            const double v = (1.0 - 0.45 * along) * dim;
            return cuff ? Colour{250 * dim, 250 * dim, 250 * dim} : Colour{60 * v, 170 * v, 110 * v};
        }
        case Texture::Head: {
            const double lit = 0.8 + 0.2 * std::clamp(local.x * 8.0, -1.0, 1.0);
            if (p.y > part.a.y + part.radiusPx * 0.25) return {70 * lit, 45 * lit, 30 * lit};  // hair
            return {235 * lit, 190 * lit, 160 * lit};
        }
    }
    return {0, 0, 0};
}

// Draws `part` over what is already in `rgba` (premultiplied "over"), touching
// only the pixels of its bounding box: the figure covers a few percent of the
// frame, which keeps a 1280x720 frame at a few milliseconds.
void DrawPart(const Part& part, Vec2 origin, double unitPx, uint32_t width, uint32_t height, uint8_t* rgba) {
    const double reach = part.radiusPx + kEdgePx;
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min(part.a.x, part.b.x) - reach)));
    const int x1 =
        std::min(static_cast<int>(width) - 1, static_cast<int>(std::ceil(std::max(part.a.x, part.b.x) + reach)));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min(part.a.y, part.b.y) - reach)));
    const int y1 =
        std::min(static_cast<int>(height) - 1, static_cast<int>(std::ceil(std::max(part.a.y, part.b.y) + reach)));
    const Vec2 ab = part.b - part.a;
    const double abLengthSq = std::max(Dot(ab, ab), 1e-9);
    const double reachSq = reach * reach;
    for (int y = y0; y <= y1; ++y) {
        uint8_t* row = rgba + static_cast<size_t>(y) * width * 4;
        for (int x = x0; x <= x1; ++x) {
            const Vec2 p{x + 0.5, y + 0.5};
            const Vec2 ap = p - part.a;
            const double along = std::clamp(Dot(ap, ab) / abLengthSq, 0.0, 1.0);
            const Vec2 offset = ap - ab * along;
            const double distanceSq = Dot(offset, offset);
            if (distanceSq >= reachSq) continue;  // most of a slanted limb's box: skip the square root
            const double coverage = std::clamp(0.5 - (std::sqrt(distanceSq) - part.radiusPx) / kEdgePx, 0.0, 1.0);
            if (coverage <= 0.0) continue;
            const Colour c = Shade(part, p, along, origin, unitPx);
            uint8_t* px = row + static_cast<size_t>(x) * 4;
            const double keep = 1.0 - coverage;
            // Values stay within 0..255, so adding 0.5 and truncating rounds.
            px[0] = static_cast<uint8_t>(c.r * coverage + px[0] * keep + 0.5);
            px[1] = static_cast<uint8_t>(c.g * coverage + px[1] * keep + 0.5);
            px[2] = static_cast<uint8_t>(c.b * coverage + px[2] * keep + 0.5);
            px[3] = static_cast<uint8_t>(255.0 * coverage + px[3] * keep + 0.5);
        }
    }
}

}  // namespace

void RenderSampleFrame(double timeSec, uint32_t width, uint32_t height,
                       std::vector<uint8_t>& premultipliedRgbaBottomUp) {
    premultipliedRgbaBottomUp.resize(static_cast<size_t>(width) * height * 4);
    if (premultipliedRgbaBottomUp.empty()) return;
    std::memset(premultipliedRgbaBottomUp.data(), 0, premultipliedRgbaBottomUp.size());

    // All sizes follow the picture height, so the figure looks the same at any size.
    const double unitPx = 0.82 * height;
    const double walk = std::sin(kTwoPi * timeSec / kWalkPeriodSec);
    const double step = kTwoPi * kStepFrequencyHz * timeSec;
    const double groundPx = 0.05 * height;
    const double centreX = 0.5 * width + 0.3 * width * walk;
    const double lean = 0.06 * std::cos(kTwoPi * timeSec / kWalkPeriodSec);  // leans into the walk
    const double hipY = groundPx + 0.47 * unitPx + 0.012 * unitPx * std::abs(std::sin(step));
    const Vec2 hip{centreX, hipY};
    const Vec2 neck = Rise(hip, lean, 0.30 * unitPx);
    const Vec2 headCentre = Rise(neck, lean, 0.12 * unitPx);

    // The figure faces the way it walks and turns round at either end.
    const double facing = std::cos(kTwoPi * timeSec / kWalkPeriodSec) >= 0.0 ? 1.0 : -1.0;
    const double armSwing = 0.55 * std::sin(step);
    const double legSwing = 0.42 * std::sin(step);
    const double elbowBend = 0.45;
    const double shoulderDx = 0.06 * unitPx;
    const Vec2 backShoulder{neck.x - facing * shoulderDx, neck.y - 0.03 * unitPx};
    const Vec2 frontShoulder{neck.x + facing * shoulderDx, neck.y - 0.03 * unitPx};
    const Vec2 backElbow = Hang(backShoulder, -facing * armSwing, 0.16 * unitPx);
    const Vec2 frontElbow = Hang(frontShoulder, facing * armSwing, 0.16 * unitPx);
    const Vec2 backHand = Hang(backElbow, facing * (elbowBend - armSwing), 0.15 * unitPx);
    const Vec2 frontHand = Hang(frontElbow, facing * (elbowBend + armSwing), 0.15 * unitPx);
    // Knees bend only while the leg swings back, as in a walk.
    const double backKneeBend = 0.5 * std::max(0.0, -std::sin(step));
    const double frontKneeBend = 0.5 * std::max(0.0, std::sin(step));
    const Vec2 backKnee = Hang(hip, facing * legSwing, 0.24 * unitPx);
    const Vec2 frontKnee = Hang(hip, -facing * legSwing, 0.24 * unitPx);
    const Vec2 backFoot = Hang(backKnee, facing * (legSwing - backKneeBend), 0.23 * unitPx);
    const Vec2 frontFoot = Hang(frontKnee, -facing * (legSwing + frontKneeBend), 0.23 * unitPx);

    // Back to front, each drawn over the ones before.
    const Part parts[] = {
        {backShoulder, backElbow, 0.034 * unitPx, Texture::Gradient, 1},
        {backElbow, backHand, 0.029 * unitPx, Texture::Gradient, 1},
        {hip, backKnee, 0.048 * unitPx, Texture::Patches, 1},
        {backKnee, backFoot, 0.04 * unitPx, Texture::Patches, 1},
        {hip + Vec2{0, 0.05 * unitPx}, neck - Vec2{0, 0.05 * unitPx}, 0.095 * unitPx, Texture::Stripes, 0},
        {headCentre, headCentre, 0.075 * unitPx, Texture::Head, 0},
        {hip, frontKnee, 0.048 * unitPx, Texture::Patches, 0},
        {frontKnee, frontFoot, 0.04 * unitPx, Texture::Patches, 0},
        {frontShoulder, frontElbow, 0.034 * unitPx, Texture::Gradient, 0},
        {frontElbow, frontHand, 0.029 * unitPx, Texture::Gradient, 0},
    };
    for (const Part& part : parts) DrawPart(part, hip, unitPx, width, height, premultipliedRgbaBottomUp.data());
}

}  // namespace headless
