#pragma once

#include <QString>

// Writes a short MJPG AVI that looks like a tray under the camera: a light
// tray with a few coloured plates that drift, and the frame's number as a
// grey level in the top-left 16 x 16 block (so tests can tell frames apart
// through the lossy codec). For demos (QMR_CAMERA=file:…) and tests; raises
// QmrError when the file cannot be written.
void WriteDemoVideo(const QString &path, int width, int height, int frames, double frameRate);

// The grey level WriteDemoVideo gives frame `index` in its corner block.
int DemoFrameMark(int index);
