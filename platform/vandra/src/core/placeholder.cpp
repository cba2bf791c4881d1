// Build anchor for libvandra while its areas are filled in.
namespace vandra { int buildAnchor() { return 0; } }
