# Reading and writing key=value lines of the configuration file named by
# $config; sourced by the setup scripts.

# The first line of the key, matched without regard to case, blanks around "=" dropped.
value_of() {
  [ -f "$config" ] || return 0
  awk -v key="$1" 'BEGIN { key = tolower(key) }
    { line = $0; sub(/^[ \t]+/, "", line); eq = index(line, "=") }
    eq > 0 { k = substr(line, 1, eq - 1); sub(/[ \t]+$/, "", k)
             if (tolower(k) == key) { v = substr(line, eq + 1); sub(/^[ \t]+/, "", v); sub(/[ \t\r]+$/, "", v); print v; exit } }' "$config"
}

# Sets key=value as the first line and drops every other line of the key;
# the file keeps its owner and mode, a new one is readable by root only.
set_value() {
  local key="$1" value="$2" dir tmp
  dir=$(dirname "$config")
  mkdir -p "$dir"
  tmp=$(mktemp "$dir/.vantrel.conf.XXXXXX")
  if [ -f "$config" ]; then
    chmod --reference="$config" "$tmp"
    chown --reference="$config" "$tmp"
  else
    chmod 0600 "$tmp"
  fi
  {
    printf '%s=%s\n' "$key" "$value"
    [ -f "$config" ] && awk -v key="$key" 'BEGIN { key = tolower(key) }
      { line = $0; sub(/^[ \t]+/, "", line); eq = index(line, "="); k = substr(line, 1, eq - 1); sub(/[ \t]+$/, "", k) }
      !(eq > 0 && tolower(k) == key) { print }' "$config"
  } >"$tmp"
  mv -f "$tmp" "$config"
}
