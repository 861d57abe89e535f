// The display back end: start and end, and the choice between hardware and
// software rendering.
#pragma once

namespace qv {

int StartBackEnd();   // 0, or -1 when the display cannot be opened
void EndBackEnd();
bool SoftwareRenderingInUse();
bool SoftwareRenderingRequested();
void SwitchToSoftwareRendering();
// Set when the system needs the back end's compatibility behaviour.
void SetBackEndCompatibility(bool on);
void ResetBackEndForTests();

}  // namespace qv
