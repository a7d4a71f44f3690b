// The resources themselves are attached to this library by CMake; this unit
// only gives the static library an object of its own.
int zozResourcesAnchor = 0;
