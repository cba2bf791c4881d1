#include "simctl.h"
#include "tesri/common/exit_sequence.h"
#include "tesri/common/main_interpreter_module.h"

TESRI_MAIN_INTERPRETER_MODULE(vandra_sim, "vandra_sim", m) {
  m.doc() = "Control of the simulated devices behind libvandra (tests and examples only)";
  vandra::simctl::initGen1(m);
  vandra::simctl::initGen2(m);
  vandra::simctl::initStreams(m);
  vandra::simctl::initTransports(m);

  // At interpreter exit the simulated sources started from Python stop first,
  // then the pushes and room devices (see tesri/common/exit_sequence.h).
  tesri::common::installExitSequence({
      {"simulated streams", &vandra::simctl::stopStreams},
      {"push streams and room devices", &vandra::simctl::stopTransports},
  });
}
