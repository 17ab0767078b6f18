// Registers the imaging screens' entry procedures with the procedure registry.
#pragma once

// "ImageScan", "ScanDoc", "EditImage" and "CaptureImage" (see docs/imaging.md).
void RegisterImagingProcedures();
