/*
 * Times PNG encoding, redrawing, stretching and size reduction on canvases that hold the same kind
 * of computed scene. The scene depends only on the arc count and the font, so rounds and runs are
 * comparable, and it is drawn before the timed loop except where drawing is what is measured.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "graphics/draw/cpFont.h"
#include "graphics/draw/cpImageFile.h"
#include "graphics/draw/cpRender.h"

namespace {

const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A picture like the network view: a background, icons as filled circles,
// and flows as labelled arcs between them.
void DrawScene(cpRender& canvas, cpFont* font, int arcs) {
  // Covering the old picture first lets the redraw benchmark reuse one canvas without arcs piling
  // up.
  canvas.Fill(255, 255, 255);
  for (int i = 0; i < 12; ++i) canvas.FillCircle(80 + (i % 4) * 260, 100 + (i / 4) * 260, 24, 40, 40, 160);
  for (int i = 0; i < arcs; ++i) {
    // Arc 7 runs from icon 7 to icon 0, since 36 % 12 is 0; the pairs repeat every 12 arcs.
    int a = i % 12, b = (i * 5 + 1) % 12;
    if (a == b) b = (b + 1) % 12;
    canvas.DrawArcArrow(80 + (a % 4) * 260, 100 + (a / 4) * 260, 80 + (b % 4) * 260, 100 + (b / 4) * 260,
                        20 + (i % 7) * 10, 20, 6, i % 2 ? 255 : 0, i % 2 ? 0 : 200, 0, true, i % 3 == 0,
                        "flow", font, 1.1);
  }
}

void BM_PNGEncodeCanvas(benchmark::State& state) {
  cpRender canvas(1024, 768, 72, 72);
  DrawScene(canvas, nullptr, 200);
  cpBuffer png;
  for (auto _ : state) benchmark::DoNotOptimize(RawImageToPNGFileBuffer(png, *canvas.GetImagePtr(), 72));
  state.counters["bytes"] = png.length();
}
BENCHMARK(BM_PNGEncodeCanvas)->Unit(benchmark::kMillisecond);

void BM_RedrawArcsAndLabels(benchmark::State& state) {
  cpRender canvas(1024, 768, 72, 72);
  cpFont font;
  font.SetRenderable(canvas);
  font.SetFace(kFace);
  font.SetSizePixels(12);
  // Without a readable font file the arcs are drawn with a null font, so times compare only
  // between hosts that agree on this.
  cpFont* labels = access(kFace, R_OK) == 0 ? &font : nullptr;
  for (auto _ : state) DrawScene(canvas, labels, int(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RedrawArcsAndLabels)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_StretchCanvas(benchmark::State& state) {
  cpRender source(720, 544, 72, 72), target(720, 544, 72, 72);
  DrawScene(source, nullptr, 50);
  for (auto _ : state) target.StretchDraw(source, 0, 0, 720, 544, 0, 0, 144, 108, false);
}
BENCHMARK(BM_StretchCanvas);

void BM_ReduceSize(benchmark::State& state) {
  cpRender source(1024, 768, 72, 72);
  DrawScene(source, nullptr, 50);
  cpRawImage rgb;
  source.CopyTo(rgb);
  rgb.ToRGB24();
  for (auto _ : state) {
    // Each round reduces a fresh copy, as the call may change its image; the copying is timed too.
    cpRawImage image(rgb);
    benchmark::DoNotOptimize(image.ReduceSize(200000));
  }
}
BENCHMARK(BM_ReduceSize)->Unit(benchmark::kMillisecond);

}  // namespace
