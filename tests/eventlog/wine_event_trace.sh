#!/usr/bin/env bash
# Runs the event-log probe of eventlog_tests under Wine with the event-log trace on, and checks
# what Wine traced of its ReportEventW calls, in order: type, category and identifier of each
# call, and the insertion string on the channel of its type (err, warn, trace).
# Usage: wine_event_trace.sh WINE EVENTLOG_TESTS_EXE
set -euo pipefail
wine=$1
tests=$2

trace=$(TIKLA_EVENT_PROBE=1 WINEDEBUG=+eventlog "$wine" "$tests" --gtest_filter='EventLogProbe.*' \
  --gtest_brief=1 2>&1 >/dev/null)

calls=$(grep -o 'ReportEventW ([^,]*,0x[0-9a-f]*,0x[0-9a-f]*,0x[0-9a-f]*' <<<"$trace" | cut -d, -f2-4 || true)
texts=$(grep -o '[a-z]*:eventlog:ReportEventW L".*"' <<<"$trace" | sed 's/:eventlog:ReportEventW / /' || true)

# The second time-out (another server, same identifier) is not written.
expected_calls='0x0001,0x0000,0x00000007
0x0004,0x0000,0x00000001
0x0002,0x0000,0x00000003'
expected_texts='err L"Timeout:  Lab[127.0.0.1]"
trace L"OK:  Lab[127.0.0.1]"
warn L"Stop: "'

status=0
if [[ "$calls" != "$expected_calls" ]]; then
  printf 'ReportEventW calls:\n%s\nexpected:\n%s\n' "$calls" "$expected_calls"
  status=1
fi
if [[ "$texts" != "$expected_texts" ]]; then
  printf 'insertion strings:\n%s\nexpected:\n%s\n' "$texts" "$expected_texts"
  status=1
fi
if ((status)); then printf 'trace:\n%s\n' "$trace"; fi
exit $status
