// Graphic handles as engine start-up and end see them.
#pragma once

namespace qv {

void InstallDefaultRestoreCallback();
void WarmUpDrawing();
void DeleteAllGraphs();
void DeleteAllSoftImages();

}  // namespace qv
