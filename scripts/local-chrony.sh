# Sourced by the scripts that run a local chronyd (the sandboxed run, the end-to-end tests, the
# benchmark). `write_chrony_config DIR` writes DIR/chrony.conf and DIR/chrony.keys for a stratum-1
# server on 127.0.0.1:123 that knows key 25281 and stays off the clock (start it with
# `chronyd -x -u root -f DIR/chrony.conf -d`); its pid, drift and log files go to DIR.
write_chrony_config() {
  local dir=$1
  mkdir -p "$dir"
  echo '25281 MD5 ASCII:FJALLROSEKAM' >"$dir/chrony.keys"
  chmod 600 "$dir/chrony.keys"
  cat >"$dir/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 1
cmdport 0
bindcmdaddress /
keyfile $dir/chrony.keys
pidfile $dir/chronyd.pid
driftfile $dir/chrony.drift
CONF
}
