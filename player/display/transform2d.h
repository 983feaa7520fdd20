#pragma once

// The 2-D transformations the display draws with: scaling about the origin followed by a
// translation, applied to row vectors (p' = p x M), so that A x B applies A first, then B.

namespace velvica::player::display {

struct Transform2D {
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float translateX = 0.0f;
    float translateY = 0.0f;

    static constexpr Transform2D Scaling(float sx, float sy) { return {sx, sy, 0.0f, 0.0f}; }
    static constexpr Transform2D Translation(float tx, float ty) { return {1.0f, 1.0f, tx, ty}; }
    static constexpr Transform2D ScalingTranslation(float sx, float sy, float tx, float ty) {
        return {sx, sy, tx, ty};
    }

    // This transformation, then `next`.
    constexpr Transform2D operator*(const Transform2D& next) const {
        return {scaleX * next.scaleX, scaleY * next.scaleY,
                translateX * next.scaleX + next.translateX,
                translateY * next.scaleY + next.translateY};
    }
};

}  // namespace velvica::player::display
