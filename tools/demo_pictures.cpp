// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the demo door's picture areas: procedural GIF pictures (fractals, plasma,
// gradients, tilings, landscapes) written with giflib. Every picture comes from a fixed
// seed, so each run makes the same files.
//
//   demo_pictures OUTDIR
//   demo_pictures --samples OUTDIR   six small pictures in OUTDIR itself: the sample area
//                                    a new door directory starts with
//
// OUTDIR/fractals   120 pictures with 8.3 names (more than one page of the browser)
// OUTDIR/Landscapes long, mixed-case host names (the door shows them as 8.3 aliases)
// OUTDIR/tilings    patterns and gradients
#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
  double r, g, b;
};

// Every painter fills both halves of a picture: the palette and one index per pixel. Pixels start
// at 0, which Fern relies on as its untouched ground. At does no bounds check, so callers must
// stay inside the width and height.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // palette indices, row by row
  GifColorType palette[256] = {};

  Picture(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {}
  uint8_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Channels run from 0 to 1. The clamp comes before the cast because a double outside the byte's
  // range has no defined conversion, and adding 0.5 rounds to nearest, so 0.5 gives 128.
  void SetColour(int index, Rgb c) {
    auto channel = [](double v) {
      return static_cast<GifByteType>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    palette[index] = {channel(c.r), channel(c.g), channel(c.b)};
  }
};

// t = 0 gives a and t = 1 gives b; nothing is clamped here.
Rgb Mix(Rgb a, Rgb b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A smooth cyclic palette: a + b cos(2 pi (c t + d)) per channel.
void CosinePalette(Picture& p, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Rgb a{0.5, 0.5, 0.5}, b{0.5, 0.5, 0.5};
  // Red and green go through one cosine cycle over the 256 entries. Blue gets its own rate, either
  // 0.5 to 1 or 1.5 to 2 cycles, so the three channels drift apart and the hues vary.
  Rgb c{1.0, 1.0, std::floor(u(rng) * 2.0) + 0.5 + u(rng) * 0.5};
  Rgb d{u(rng), u(rng), u(rng)};
  for (int i = 0; i < 256; ++i) {
    double t = i / 256.0;
    p.SetColour(i, {a.r + b.r * std::cos(2 * kPi * (c.r * t + d.r)),
                    a.g + b.g * std::cos(2 * kPi * (c.g * t + d.g)),
                    a.b + b.b * std::cos(2 * kPi * (c.b * t + d.b))});
  }
}

// A ramp through a few random colours.
void RampPalette(Picture& p, std::mt19937& rng, int stops) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<Rgb> colours;
  // One colour more than there are stops, since each stop is a segment between two colours. stops
  // must be at least 1.
  for (int i = 0; i <= stops; ++i) colours.push_back({u(rng), u(rng), u(rng)});
  for (int i = 0; i < 256; ++i) {
    double t = i / 255.0 * stops;
    // Entry 255 gives t = stops exactly; without the min, k + 1 would read past the last colour.
    // With 3 stops, entry 100 has t = 1.18, so it lies 18% of the way from colour 1 to colour 2.
    int k = std::min(static_cast<int>(t), stops - 1);
    p.SetColour(i, Mix(colours[k], colours[k + 1], t - k));
  }
}

// Wraps t into one turn of the palette: 1.25 becomes 0.25 and index 64, -0.25 becomes 0.75 and
// index 192. A tiny negative t can round to exactly 1.0 after the subtraction, and the min keeps
// that at 255 instead of 256.
uint8_t Index(double t) {
  t -= std::floor(t);
  return static_cast<uint8_t>(std::min(255.0, t * 256.0));
}

void Plasma(Picture& p, std::mt19937& rng) {
  CosinePalette(p, rng);
  std::uniform_real_distribution<double> u(0.5, 3.0), phase(0.0, 2 * kPi);
  double f[4] = {u(rng), u(rng), u(rng), u(rng)};
  double ph[4] = {phase(rng), phase(rng), phase(rng), phase(rng)};
  double cx = u(rng) / 3.0, cy = u(rng) / 3.0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The picture is mapped to a field of 8 by 6 units whatever its pixel size, so a larger
      // picture shows the same waves in more detail.
      double sx = x * 8.0 / p.width, sy = y * 6.0 / p.height;
      double v = std::sin(sx * f[0] + ph[0]) + std::sin(sy * f[1] + ph[1]) +
                 std::sin((sx + sy) * f[2] * 0.5 + ph[2]) +
                 std::sin(std::hypot(sx - cx * 8, sy - cy * 6) * f[3] + ph[3]);
      // Four sines sum to between -4 and 4, which this brings to 0 to 1, a single pass through the
      // palette.
      p.At(x, y) = Index(v / 8.0 + 0.5);
    }
  }
}

// Mandelbrot (julia = false) or Julia set (c given), smooth escape count.
void EscapeFractal(Picture& p, std::mt19937& rng, bool julia) {
  CosinePalette(p, rng);
  // x and y are the centre of the view, scale is its width in the complex plane.
  struct View {
    double x, y, scale;
  };
  static constexpr View kViews[] = {{-0.5, 0.0, 3.0},       {-0.7453, 0.1127, 0.01},
                                    {-0.16, 1.0405, 0.05},  {-1.25066, 0.02012, 0.002},
                                    {0.3, 0.03, 0.08},      {-0.748, 0.1, 0.03},
                                    {-1.768, 0.0017, 0.03}, {-0.10109, 0.95628, 0.02}};
  // The upper bound must stay the last index of kViews.
  std::uniform_int_distribution<int> pick(0, 7);
  std::uniform_real_distribution<double> angle(0.0, 2 * kPi);
  View v = julia ? View{0.0, 0.0, 3.2} : kViews[pick(rng)];
  double a = angle(rng);
  // The Julia constant lies on a circle of radius 0.7885, at the random angle. It is computed for
  // both kinds but used only for Julia.
  double jr = 0.7885 * std::cos(a), ji = 0.7885 * std::sin(a);
  const int limit = 200;
  // The same step serves both axes, so shapes keep their proportions and the height of the view
  // follows from the picture's aspect ratio.
  double step = v.scale / p.width;
  // The number of escape counts that make one turn of the palette: a small value gives tight
  // colour bands, a large one broad ones.
  double stretch = std::uniform_real_distribution<double>(8.0, 40.0)(rng);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      double px = v.x + (x - p.width / 2.0) * step;
      double py = v.y + (y - p.height / 2.0) * step;
      // The two sets share one iteration, z = z * z + c. Mandelbrot starts at zero and takes c
      // from the pixel; Julia starts at the pixel and keeps c fixed.
      double zr = julia ? px : 0, zi = julia ? py : 0;
      double cr = julia ? jr : px, ci = julia ? ji : py;
      int n = 0;
      // 256 is compared with the squared magnitude, so a point escapes at a radius of 16. Any
      // radius above 2 would detect escape, but a large one makes the smoothing below more even.
      while (n < limit && zr * zr + zi * zi < 256.0) {
        // The new real part waits in t because the imaginary part still needs the old zr.
        double t = zr * zr - zi * zi + cr;
        zi = 2 * zr * zi + ci;
        zr = t;
        ++n;
      }
      if (n == limit) {
        p.At(x, y) = 0;
      } else {
        // Removes the steps between whole counts. At magnitude 16 the double logarithm is 2 and at
        // 256 it is 3, so one more squaring adds 1 to n and takes 1 away again. The escape test
        // guarantees a squared magnitude of at least 256, which keeps both logarithms defined.
        double smooth = n + 1 - std::log2(std::log2(zr * zr + zi * zi) / 2.0);
        p.At(x, y) = Index(smooth / stretch);
      }
    }
  }
}

void Gradient(Picture& p, std::mt19937& rng) {
  RampPalette(p, rng, 3);
  std::uniform_int_distribution<int> kind(0, 2);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int k = kind(rng);
  double cx = u(rng), cy = u(rng), turn = u(rng) * 2 * kPi;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      double sx = static_cast<double>(x) / p.width, sy = static_cast<double>(y) / p.height;
      double t;
      if (k == 0) {
        // The projection on the chosen direction stays within about -1.42 to 1.42, so the shift
        // and division keep t inside 0 to 1 for every angle.
        t = (sx * std::cos(turn) + sy * std::sin(turn) + 1.5) / 3.0;
      } else if (k == 1) {
        t = std::min(1.0, std::hypot(sx - cx, sy - cy) / 1.2);
      } else {
        // The angle around the centre becomes 0 to 1, then is folded into a rise and a fall: 0.25
        // and 0.75 both give 0.5. The ramp's two ends are different colours, so without the fold a
        // hard edge would show where the angle wraps.
        t = (std::atan2(sy - cy, sx - cx) + kPi) / (2 * kPi);
        t = t < 0.5 ? t * 2 : 2 - t * 2;
      }
      p.At(x, y) = static_cast<uint8_t>(std::clamp(t, 0.0, 1.0) * 255.0);
    }
  }
}

// Truchet quarter arcs, checkers that bend, or interference rings.
void Tiling(Picture& p, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 2), coin(0, 1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int k = kind(rng);
  // Between 6 and 16 tiles across. The width must be at least 16, or the tile size could be 0 and
  // the divisions below would fail.
  int tile = p.width / std::uniform_int_distribution<int>(6, 16)(rng);
  if (k == 0) {
    RampPalette(p, rng, 2);
    // The extra column and row cover the partial tile at the edge. A width of 320 with 45-pixel
    // tiles divides to 7, yet x = 319 lies in tile 7, the eighth.
    int cols = p.width / tile + 1, rows = p.height / tile + 1;
    std::vector<int> flip(static_cast<std::size_t>(cols) * rows);
    for (auto& f : flip) f = coin(rng);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        int tx = x / tile, ty = y / tile;
        double fx = static_cast<double>(x % tile) / tile, fy = static_cast<double>(y % tile) / tile;
        // Mirroring a tile moves its arcs to the other pair of corners. Arcs meet the sides at
        // their midpoints either way, so neighbouring tiles join whatever the coins say.
        if (flip[static_cast<std::size_t>(ty) * cols + tx]) fx = 1 - fx;
        // Distance to the nearer of two arcs of radius half a tile, centred on opposite corners.
        // Below 0.12 the pixel belongs to the band.
        double d = std::min(std::abs(std::hypot(fx, fy) - 0.5),
                            std::abs(std::hypot(1 - fx, 1 - fy) - 0.5));
        double shade = 0.5 + 0.5 * (static_cast<double>(y) / p.height);
        p.At(x, y) =
            d < 0.12 ? static_cast<uint8_t>(255 * shade) : static_cast<uint8_t>(40 * (1 - d));
      }
    }
  } else if (k == 1) {
    RampPalette(p, rng, 1);
    double warp = u(rng) * 0.3 + 0.1;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        double sx = x + tile * warp * std::sin(y * 2 * kPi / (tile * 6.0));
        double sy = y + tile * warp * std::sin(x * 2 * kPi / (tile * 5.0));
        // The shift can make sx and sy negative. floor puts -0.5 in cell -1, where a plain cast
        // would put it in cell 0 and make the cells at the top and left edges too wide.
        bool dark =
            (static_cast<int>(std::floor(sx / tile)) + static_cast<int>(std::floor(sy / tile))) & 1;
        double edge = static_cast<double>(x + y) / (p.width + p.height);
        p.At(x, y) = static_cast<uint8_t>(dark ? 20 + 60 * edge : 180 + 75 * edge);
      }
    }
  } else {
    CosinePalette(p, rng);
    double ax = u(rng) * p.width, ay = u(rng) * p.height;
    double bx = u(rng) * p.width, by = u(rng) * p.height;
    double wave = p.width / (40.0 + u(rng) * 60.0);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        double v = std::sin(std::hypot(x - ax, y - ay) / wave) +
                   std::sin(std::hypot(x - bx, y - by) / wave);
        // The sum runs from -2 to 2, so the index covers only about the first half of the palette.
        p.At(x, y) = Index((v + 2.0) / 8.0);
      }
    }
  }
}

// A Barnsley fern on a dark ground.
void Fern(Picture& p, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Rgb leaf{0.2 + 0.3 * u(rng), 0.6 + 0.4 * u(rng), 0.1 + 0.3 * u(rng)};
  Rgb ground{0.02, 0.04 + 0.05 * u(rng), 0.08 + 0.1 * u(rng)};
  for (int i = 0; i < 256; ++i) p.SetColour(i, Mix(ground, leaf, i / 255.0));
  double x = 0, y = 0;
  // The number of points grows with the area, which keeps the fern equally dense at each size.
  long points = static_cast<long>(p.width) * p.height / 2;
  for (long i = 0; i < points; ++i) {
    double r = u(rng), nx, ny;
    // Each pass applies one of four affine maps to the last point: the stem with 1% probability,
    // the ever smaller copy of the whole with 85%, and the two side leaflets with 7% each.
    if (r < 0.01) {
      nx = 0;
      ny = 0.16 * y;
    } else if (r < 0.86) {
      nx = 0.85 * x + 0.04 * y;
      ny = -0.04 * x + 0.85 * y + 1.6;
    } else if (r < 0.93) {
      nx = 0.2 * x - 0.26 * y;
      ny = 0.23 * x + 0.22 * y + 1.6;
    } else {
      nx = -0.15 * x + 0.28 * y;
      ny = 0.26 * x + 0.24 * y + 0.44;
    }
    x = nx;
    y = ny;
    // Both axes are scaled by the height, so the fern fills a centred square. At 640 by 400, x = 0
    // lands on 200 + 120 = 320, the middle column.
    int px = static_cast<int>((x + 2.75) / 5.5 * p.height + (p.width - p.height) / 2.0);
    int py = p.height - 1 - static_cast<int>(y / 10.2 * p.height);
    if (px >= 0 && px < p.width && py >= 0 && py < p.height) {
      uint8_t& cell = p.At(px, py);
      // Repeated hits brighten a pixel: 60, 120, 180, 240, then 255. The min stops a fifth hit
      // from wrapping 300 round to 44.
      cell = static_cast<uint8_t>(std::min(255, cell + 60));
    }
  }
}

// Ridges by midpoint displacement: heights[x] in pixels from the top.
std::vector<double> Ridge(int width, double base, double roughness, std::mt19937& rng) {
  // Halving needs a power of two, so the line is built wider than asked, for example 1024 for 800,
  // and cut to the width at the end.
  int size = 1;
  while (size < width) size *= 2;
  std::vector<double> h(size + 1, base);
  std::normal_distribution<double> n(0.0, 1.0);
  double spread = roughness;
  // Each pass fills the points midway between those already set: with size 4, first point 2, then
  // 1 and 3. The coarse pass must come first, as the finer ones average its results.
  for (int step = size; step > 1; step /= 2) {
    for (int i = step / 2; i < size; i += step) {
      h[i] = (h[i - step / 2] + h[i + step / 2]) / 2 + n(rng) * spread;
    }
    // Shrinking the noise with the step gives large shapes with small detail on them; a factor
    // nearer 1 makes the line more jagged.
    spread *= 0.55;
  }
  h.resize(width);
  return h;
}

// Sky, sun, three mountain ranges and a lake that mirrors the sky.
void Landscape(Picture& p, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Rgb zenith{0.05 + 0.2 * u(rng), 0.05 + 0.2 * u(rng), 0.3 + 0.4 * u(rng)};
  Rgb horizon{0.8 + 0.2 * u(rng), 0.4 + 0.4 * u(rng), 0.2 + 0.4 * u(rng)};
  Rgb rock{0.1 + 0.2 * u(rng), 0.1 + 0.15 * u(rng), 0.15 + 0.2 * u(rng)};
  // 0-127 sky, 128-143 sun, 144-239 three ranges of 32 shades, 240-255 unused.
  for (int i = 0; i < 128; ++i) p.SetColour(i, Mix(zenith, horizon, i / 127.0));
  for (int i = 0; i < 16; ++i) p.SetColour(128 + i, Mix({1, 0.95, 0.7}, horizon, i / 15.0));
  for (int range = 0; range < 3; ++range) {
    // Range 0 is the farthest and takes 60% of the horizon's colour, the next 35%, the nearest
    // 10%, which looks like haze over distance.
    Rgb near = Mix(rock, horizon, 0.6 - range * 0.25);
    for (int i = 0; i < 32; ++i) p.SetColour(144 + range * 32 + i, Mix(near, zenith, i / 60.0));
  }
  for (int i = 240; i < 256; ++i) p.SetColour(i, {1, 1, 1});

  int w = p.width, h = p.height;
  int water = static_cast<int>(h * (0.7 + 0.1 * u(rng)));
  double sun_x = w * (0.2 + 0.6 * u(rng)), sun_y = water * (0.35 + 0.4 * u(rng));
  double sun_r = h * 0.06;
  std::vector<std::vector<double>> ridges;
  for (int range = 0; range < 3; ++range) {
    double base = water * (0.45 + 0.15 * range);
    ridges.push_back(Ridge(w, base, h * (0.18 - 0.04 * range), rng));
  }
  // Uses 128 to 133 for the disc, 134 to 142 for a glow out to three radii, and elsewhere a
  // vertical gradient that would reach the horizon colour at the waterline.
  auto sky = [&](int x, int y) -> uint8_t {
    double d = std::hypot(x - sun_x, y - sun_y);
    if (d < sun_r) return static_cast<uint8_t>(128 + d / sun_r * 6);
    if (d < sun_r * 3) return static_cast<uint8_t>(128 + 6 + (d - sun_r) / (sun_r * 2) * 9);
    return static_cast<uint8_t>(std::clamp(static_cast<double>(y) / water * 127.0, 0.0, 127.0));
  };
  for (int y = 0; y < water; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t c = sky(x, y);
      // Nearest range first, with a break at the first hit, so that a front ridge hides those
      // behind it.
      for (int range = 2; range >= 0; --range) {
        double top = ridges[range][x];
        if (y >= top) {
          // The shade deepens over 30% of the picture's height, then stays. At a height of 480, a
          // pixel 72 rows below the top of range 1 has depth 0.5 and index 144 + 32 + 15 = 191.
          double depth = std::min(1.0, (y - top) / (h * 0.3));
          c = static_cast<uint8_t>(144 + range * 32 + static_cast<int>(depth * 31));
          break;
        }
      }
      p.At(x, y) = c;
    }
  }
  // The lake copies rows painted by the loop above, so it must come second. Row water mirrors row
  // water - 1, the next one water - 2, and so on; mountains and sun are reflected along with the
  // sky.
  for (int y = water; y < h; ++y) {
    int mirror = std::max(0, 2 * water - y - 1);
    for (int x = 0; x < w; ++x) {
      int ripple = static_cast<int>(3 * std::sin(y * 0.9 + x * 0.05));
      // The ripple shifts up to 3 pixels sideways, which would leave the row at either edge
      // without the clamp.
      int sx = std::clamp(x + ripple, 0, w - 1);
      p.At(x, y) = p.At(sx, mirror);
    }
  }
}

// Writes one image covering the whole screen, with the palette as the global colour map. An
// existing file at path is overwritten. Any failing step clears ok and skips the rest, and the
// result is false.
bool WriteGif(const Picture& p, const std::string& path) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  ColorMapObject* map = GifMakeMapObject(256, p.palette);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < p.height; ++y) {
    ok = EGifPutLine(gif,
                     const_cast<GifPixelType*>(&p.pixels[static_cast<std::size_t>(y) * p.width]),
                     p.width) == GIF_OK;
  }
  GifFreeMapObject(map);
  // The close is the left operand so that it runs even when ok is already false. It can fail by
  // itself, and that counts as a failed write too.
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// Holds all that a picture depends on, so jobs can run in any order and on any thread with the
// same result.
struct Job {
  std::string path;
  int width, height;
  std::function<void(Picture&, std::mt19937&)> paint;
  unsigned seed;
};

struct Size {
  int w, h;
};
constexpr Size kSmall[] = {{320, 200}, {640, 400}, {640, 480}};
constexpr Size kLarge[] = {{640, 480}, {800, 600}, {1024, 768}};

namespace fs = std::filesystem;

// Binds the julia flag, giving the two-argument form that Job::paint takes.
void Mandelbrot(Picture& p, std::mt19937& rng) {
  EscapeFractal(p, rng, false);
}
void Julia(Picture& p, std::mt19937& rng) {
  EscapeFractal(p, rng, true);
}

// The pictures to make, each with a seed of its own in the order they are added.
class JobList {
 public:
  void Add(const fs::path& dir, const std::string& name, Size size,
           std::function<void(Picture&, std::mt19937&)> paint) {
    // The seed follows the order of the calls, so inserting or moving an Add changes every picture
    // added after it.
    jobs_.push_back({(dir / name).string(), size.w, size.h, std::move(paint), seed_++});
  }
  // Moves the jobs out, so it is called once, when the list is complete.
  std::vector<Job> Take() { return std::move(jobs_); }

 private:
  std::vector<Job> jobs_;
  unsigned seed_ = 1;
};

// The six samples a new door directory gets, in out itself.
std::vector<Job> SampleJobs(const fs::path& out) {
  fs::create_directories(out);
  JobList jobs;
  jobs.Add(out, "MANDEL.GIF", kSmall[0], Mandelbrot);
  jobs.Add(out, "JULIA.GIF", kSmall[1], Julia);
  jobs.Add(out, "PLASMA.GIF", kSmall[2], Plasma);
  jobs.Add(out, "TILES.GIF", kSmall[0], Tiling);
  jobs.Add(out, "FERN.GIF", kSmall[1], Fern);
  jobs.Add(out, "GRADIENT.GIF", kSmall[2], Gradient);
  return jobs.Take();
}

// The demo's three areas, a folder each below out.
std::vector<Job> DemoJobs(const fs::path& out) {
  const fs::path fractals = out / "fractals", landscapes = out / "Landscapes",
                 tilings = out / "tilings";
  // The folders must exist before MakeAll runs, because opening a GIF for writing does not create
  // them. Folders already there are no error.
  for (const auto& dir : {fractals, landscapes, tilings}) fs::create_directories(dir);
  JobList jobs;
  char name[32];
  for (int i = 1; i <= 40; ++i) {
    std::snprintf(name, sizeof name, "MANDEL%02d.GIF", i);
    // The offsets 0, 1 and 2 give the three pictures of one round three different sizes.
    jobs.Add(fractals, name, kSmall[i % 3], Mandelbrot);
    std::snprintf(name, sizeof name, "JULIA%02d.GIF", i);
    jobs.Add(fractals, name, kSmall[(i + 1) % 3], Julia);
    std::snprintf(name, sizeof name, "PLASMA%02d.GIF", i);
    jobs.Add(fractals, name, kSmall[(i + 2) % 3], Plasma);
  }
  static const char* const kScenes[] = {
      "Sunset Over Cedar Ridge",  "Misty Morning Valley",   "Blue Hour at the Lake",
      "Alpenglow on Three Peaks", "Harbour Lights at Dusk", "Quiet Fjord in Winter",
      "Desert Dawn, Red Mesa",    "Highland Loch at Noon",  "Storm Clearing the Pass",
      "Evening Over Glass Lake",  "First Light on Granite", "Moonrise Behind the Ridge",
      "Autumn Range Panorama",    "Lakeside Cabin View",    "Northern Sky Study",
      "Valley of the Seven Hills"};
  // The bound must match the number of names in kScenes.
  for (int n = 0; n < 16; ++n) {
    jobs.Add(landscapes, std::string(kScenes[n]) + ".gif", kLarge[n % 3], Landscape);
  }
  for (int i = 1; i <= 12; ++i) {
    std::snprintf(name, sizeof name, "TILES%02d.GIF", i);
    jobs.Add(tilings, name, kSmall[i % 3], Tiling);
    std::snprintf(name, sizeof name, "GRAD%02d.GIF", i);
    jobs.Add(tilings, name, kLarge[(i + 1) % 3], Gradient);
  }
  for (int i = 1; i <= 6; ++i) {
    std::snprintf(name, sizeof name, "FERN%02d.GIF", i);
    jobs.Add(tilings, name, kSmall[i % 3], Fern);
  }
  return jobs.Take();
}

// Paints and writes every job on up to eight threads; false when one could not be written.
bool MakeAll(const std::vector<Job>& jobs) {
  // Shared by the workers: each increment hands an index to one thread only, and a thread stops
  // when its index is past the end.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  // hardware_concurrency may return 0 when the count is unknown; the lower bound still gives one
  // worker.
  unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < jobs.size();) {
        const Job& job = jobs[i];
        Picture picture(job.width, job.height);
        // A fresh generator per job keeps the output independent of which thread runs it and what
        // ran before.
        std::mt19937 rng(job.seed);
        job.paint(picture, rng);
        if (!WriteGif(picture, job.path)) {
          std::fprintf(stderr, "cannot write %s\n", job.path.c_str());
          failed = true;
          // One failed file does not stop the others; only the final result reports it.
          continue;
        }
        // giflib creates files private to their owner; picture areas are shared.
        std::error_code ignored;
        // A failure to change the mode is ignored, since the picture itself has been written.
        fs::permissions(job.path, fs::perms::group_read | fs::perms::others_read,
                        fs::perm_options::add, ignored);
      }
    });
  }
  // The workers hold references to next, failed and jobs, so they must all finish before this
  // function returns.
  for (auto& w : workers) w.join();
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const bool samples = argc == 3 && std::string(argv[1]) == "--samples";
  if (argc != 2 && !samples) {
    std::fprintf(stderr, "usage: %s [--samples] OUTDIR\n", argv[0]);
    return 2;
  }
  // The directory is the last argument in both forms of the command.
  const fs::path out = argv[argc - 1];
  const std::vector<Job> jobs = samples ? SampleJobs(out) : DemoJobs(out);
  const bool made = MakeAll(jobs);
  std::printf("%zu pictures in %s\n", jobs.size(), out.string().c_str());
  // Exit status 1 means that at least one picture could not be written, 2 above a wrong command
  // line.
  return made ? 0 : 1;
}
