#!/usr/bin/env bash
# The httpd program as the demo uses it: a folder served on 127.0.0.1, with
# scripted faults and the Basic authentication check, seen through curl.
# Usage: httpd_test.sh <path of httpd>
set -uo pipefail
httpd=$1
work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check <what> <expected> <actual>
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAILED: $1: expected [$2], got [$3]"; failures=$((failures + 1)); fi
}

mkdir -p "$work/root/arvelon"
head -c 300000 /dev/urandom > "$work/root/arvelon/arvelon.zip"
printf 'notes' > "$work/root/arvelon/notes.txt"
cp "$work/root/arvelon/arvelon.zip" "$work/root/arvelon/cut.zip"

"$httpd" --root "$work/root" --auth kwmharbor:turnips \
  --fault /arvelon/cut.zip=cut:1000 --fault /arvelon/gone.zip=status:404 \
  --fault /arvelon/old.zip=redirect:/arvelon/arvelon.zip --fault /arvelon/silent=silent \
  --fault /arvelon/notes.txt=chunked:2 --generate /gen=5000 --log "$work/requests.log" >"$work/url" 2>&1 &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/url" ] && break; sleep 0.1; done
base=$(head -n 1 "$work/url")
case $base in http://127.0.0.1:*/) ;; *) echo "httpd did not start: $base"; exit 1 ;; esac
auth=(-u kwmharbor:turnips)

curl -s "${auth[@]}" -o "$work/got" "${base}arvelon/arvelon.zip"
check "a file of the folder arrives byte for byte" "0" "$(cmp -s "$work/got" "$work/root/arvelon/arvelon.zip"; echo $?)"
check "without the password the reply is 401" "401" "$(curl -s -o /dev/null -w '%{http_code}' "${base}arvelon/arvelon.zip")"
check "a wrong password gets 401" "401" \
  "$(curl -s -u kwmharbor:parsnips -o /dev/null -w '%{http_code}' "${base}arvelon/arvelon.zip")"
check "a missing file is 404" "404" "$(curl -s "${auth[@]}" -o /dev/null -w '%{http_code}' "${base}arvelon/none.zip")"
check "a scripted status" "404" "$(curl -s "${auth[@]}" -o /dev/null -w '%{http_code}' "${base}arvelon/gone.zip")"
check "a redirect names its target" "302 /arvelon/arvelon.zip" \
  "$(curl -s "${auth[@]}" -D - -o /dev/null "${base}arvelon/old.zip" | tr -d '\r' |
     awk 'NR == 1 { code = $2 } tolower($1) == "location:" { print code, $2 }')"
curl -s "${auth[@]}" -o "$work/cut" "${base}arvelon/cut.zip"
check "a body cut short is a partial transfer" "18 1000" "$? $(stat -c %s "$work/cut")"
check "a chunked file arrives whole" "notes" "$(curl -s "${auth[@]}" "${base}arvelon/notes.txt")"
check "a chunked reply says so" "1" \
  "$(curl -s "${auth[@]}" -D - -o /dev/null "${base}arvelon/notes.txt" | grep -ci '^transfer-encoding: chunked')"
check "a generated body has its size" "5000" "$(curl -s "${auth[@]}" "${base}gen" | wc -c)"
curl -s "${auth[@]}" -m 1 -o /dev/null "${base}arvelon/silent"
check "a silent path lets the client time out" "28" "$?"

check "the root without a front page is 404" "404" "$(curl -s "${auth[@]}" -o /dev/null -w '%{http_code}' "$base")"
printf '<html>front</html>' > "$work/root/index.html"
check "the root serves the folder's index.html" "<html>front</html>" "$(curl -s "${auth[@]}" "$base")"

# The request log: every request in arrival order, header blocks whole.
curl -s "${auth[@]}" -o /dev/null "${base}gen?last"
for _ in $(seq 40); do grep -q 'gen?last' "$work/requests.log" 2>/dev/null && break; sleep 0.1; done
check "the log holds every request line" "14" "$(grep -c '^GET /' "$work/requests.log")"
check "the log ends with the last request" "GET /gen?last HTTP/1.1" \
  "$(tr -d '\r' <"$work/requests.log" | grep '^GET /' | tail -n 1)"
check "the log keeps the credentials sent" "1" \
  "$(tr -d '\r' <"$work/requests.log" | grep -c '^Authorization: Basic a3dtaGFyYm9yOnBhcnNuaXBz$')"
check "a header block ends with its blank line" "14" "$(grep -c $'^\r$' "$work/requests.log")"

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
