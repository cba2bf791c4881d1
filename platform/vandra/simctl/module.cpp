#include "simctl.h"

PYBIND11_MODULE(vandra_sim, m) {
  m.doc() = "Control of the simulated devices behind libvandra (tests and examples only)";
  vandra::simctl::initGen1(m);
  vandra::simctl::initGen2(m);
  vandra::simctl::initStreams(m);
  vandra::simctl::initTransports(m);
}
