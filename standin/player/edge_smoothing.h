// Soft edges where GDI+ draws them hard. Wine's GDI+ ignores the smoothing mode and fills
// every path with hard, stair-stepped edges; movies are made to be seen anti-aliased. There
// the frame is drawn several times larger each way and averaged down, which gives each
// edge pixel the share of it that the shape covers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "player/stage.h"
#include "standin/player/raster_cache.h"

namespace kelvorn::standin {

class MovieRenderer;

// 1 where GDI+ anti-aliases paths itself, else the samples per pixel each way. Found once,
// by drawing a slanted edge and looking for partly covered pixels.
int edgeSamplesPerPixel();

// Averages blocks of factor x factor premultiplied pixels of src (factor times the size of
// the area, rows of srcWidth pixels) into the area of dst (rows of dstWidth pixels).
void averageDown(const uint32_t* src, int srcWidth, int factor, uint32_t* dst, int dstWidth, const RECT& area);

// A raster drawn `factor` times larger, moved by (dx, dy) of its pixels, averaged down
// into `out`: each pixel of `out` the average of the larger ones it covers, transparent
// beyond them.
void averagedDown(const Raster& larger, int factor, int dx, int dy, Raster& out);

// A frame as the player shows it: the stage over the background (premultiplied; 0 for
// none) inside the surface's clip, each object GDI+ draws drawn larger and averaged down
// where GDI+ draws hard edges.
void drawStageFrame(MovieRenderer& renderer, const player::Stage& stage, const PixelTarget& surface,
                    const player::Matrix& toDevice, uint32_t background);

}  // namespace kelvorn::standin
