// The Gauss–Legendre nodes and weights shared by both quadrature walks: the
// four positive nodes of the 8-point rule (entries 0-3) and the eight positive
// nodes of the 16-point rule (entries 4-11), each in decreasing order. Every
// value is the binary32 number nearest to the exact node or weight, widened to
// binary64: the table carries binary32 accuracy on purpose, and the 8-point
// weights therefore add up to 1 - 2^-26 instead of 1.
#pragma once

namespace quorvel_suite::dispersion {

inline constexpr int gauss8_first = 0;   // entries 0..3: the 8-point rule
inline constexpr int gauss16_first = 4;  // entries 4..11: the 16-point rule
inline constexpr int gauss_count = 12;

// One entry a line, as the entries are numbered above.
// clang-format off
inline constexpr double gauss_x[gauss_count] = {
    static_cast<double>(0.96028983592987061f),
    static_cast<double>(0.79666650295257568f),
    static_cast<double>(0.52553242444992065f),
    static_cast<double>(0.18343463540077209f),
    static_cast<double>(0.98940092325210571f),
    static_cast<double>(0.94457501173019409f),
    static_cast<double>(0.86563122272491455f),
    static_cast<double>(0.75540441274642944f),
    static_cast<double>(0.61787623167037964f),
    static_cast<double>(0.45801678299903870f),
    static_cast<double>(0.28160354495048523f),
    static_cast<double>(0.095012508332729340f),
};

inline constexpr double gauss_w[gauss_count] = {
    static_cast<double>(0.10122853517532349f),
    static_cast<double>(0.22238104045391083f),
    static_cast<double>(0.31370663642883301f),
    static_cast<double>(0.36268377304077148f),
    static_cast<double>(0.027152460068464279f),
    static_cast<double>(0.062253523617982864f),
    static_cast<double>(0.095158509910106659f),
    static_cast<double>(0.12462896853685379f),
    static_cast<double>(0.14959599077701569f),
    static_cast<double>(0.16915652155876160f),
    static_cast<double>(0.18260341882705688f),
    static_cast<double>(0.18945060670375824f),
};
// clang-format on

}  // namespace quorvel_suite::dispersion
