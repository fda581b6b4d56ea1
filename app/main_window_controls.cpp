#include "app/main_window_controls.h"

#include "app/form_texts.h"

namespace tikla {

void SetDesignStates(const MainWindowControls& c) {
  c.clbLocation.add(texts::kDefaultLocation);
  c.lbServer.add(texts::kDefaultServer);
  for (ui::Button* b : {&c.buDelete, &c.buInsert, &c.buAdd, &c.buReplace}) b->setEnabled(false);
  c.buOpen.setVisible(false);
  c.buClose.setVisible(false);
  c.buClose.setEnabled(false);
  c.clbLocation.setHint(texts::kLocationHint);
  c.lbServer.setHint(texts::kServerHint);
  c.buEdit.setHint(texts::kEditHint);
  c.seInterval.setHint(texts::kIntervalHint);
  c.leCorrection.setHint(texts::kCorrectionHint);
  c.seChange.setHint(texts::kMaxCorrectionHint);
  c.seStratum.setHint(texts::kMaxStratumHint);
  c.cbDST.setHint(texts::kDstHint);
  c.cbEventLog.setHint(texts::kEventLogHint);
  c.Memo1.setHint(texts::kMemoHint);
}

}  // namespace tikla
