// A library the environment tests load from a folder under $HOME.
extern "C" int zr_home_probe() { return 1; }
