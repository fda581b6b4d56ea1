#pragma once

namespace tikla {

// The operator's settings that the request cycle and the judgement of replies use. The form's
// fields write them when they change; nothing reads them back from a field.
struct OperatorSettings {
  int intervalSeconds = 60;
  int maxCorrectionSeconds = 0;  // 0: no upper limit
  int maxStratum = 16;
  double minimumCorrection = 0.01;  // 0: judge and show, never set the clock
  bool onlyMakersServers = false;
  bool authenticate = false;
  bool installDstRule = false;  // install the daylight-saving rule a maker's server sends
  // A correction of this many seconds or more is applied only when a second reply confirms it;
  // 0: never ask.
  int confirmSeconds = 60;
  // A notification beside the tray icon when sync turns overdue and when it recovers.
  bool notify = true;
};

}  // namespace tikla
