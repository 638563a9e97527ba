// Small pictures shared by the device pages: the state images, one per element style of
// the device specification, drawn as lamps.
#pragma once

class QObject;
class TQxImageList;

// Image size of the state images.
constexpr int DeviceGUIStatusImageSize = 16;

// A new list of 16 x 16 state images indexed by the element style: 0 esUnknown (a lamp that
// is off), 1 esInfo (green), 2 esWarning (yellow), 3 esError (red), 4 esSpecial (blue).
TQxImageList* CreateDeviceGUIStatusImages(QObject* AOwner);
