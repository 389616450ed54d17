#!/usr/bin/env bash
# Quillpost.exe publishing over HTTPS under Wine, the emulator behind TLS:
# once with a certificate from an authority the prefix's system store
# trusts, which must publish end to end with revocation checked against the
# authority's list (served here on loopback), and with ones that must fail
# naming the certificate (self-signed, from an unknown authority, with its
# revocation unknowable), no request of ours, no cookie and no password
# reaching that server.
#
# usage: wine_tls_e2e.sh WINE_RUN QUILLPOST_EXE EMULATOR
set -euo pipefail
. "$(dirname "$0")/../lib.sh"

wine_run=$1 exe=$2 emulator=$3
work=$(mktemp -d /tmp/qp-wine-tls-XXXXXX)
emulator_pid='' crl_pid='' trusted_key=''
cleanup() {
  for pid in $emulator_pid $crl_pid; do kill "$pid" 2>/dev/null || true; done
  # The prefix is shared with the other tests: take the authority out again.
  [ -z "$trusted_key" ] || "$wine_run" reg delete "$trusted_key" /f >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

err() { iconv -f GBK -t UTF-8 "$work/stderr" | tr -d '\r'; }
out() { iconv -f GBK -t UTF-8 "$work/stdout" | tr -d '\r'; }
fail() {
  echo "FAIL: $*" >&2
  err | sed 's/^/  Quillpost: /' >&2
  exit 1
}
export DISPLAY=$("$wine_run" --display)
wait_for() { for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done; return 1; }

# --- The authority's revocation list, on loopback ---------------------------
mkdir -p "$work/crl"
python3 -c '
import http.server, os, sys
os.chdir(sys.argv[1])
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
with open("port.tmp", "w") as f: f.write(str(server.server_address[1]))
os.rename("port.tmp", "port")
server.serve_forever()' "$work/crl" >/dev/null 2>&1 &
crl_pid=$!
wait_for "$work/crl/port" || fail "the revocation list server did not start"
# A name of its own each run: Wine keeps fetched lists in the prefix's cache
# by address, and a port used again must not find another run's list.
crl_name="$(basename "$work").crl"
crl_url="http://127.0.0.1:$(cat "$work/crl/port")/$crl_name"

# --- Certificates -----------------------------------------------------------
cd "$work"
ossl() { openssl "$@" >/dev/null 2>&1 || fail "openssl $1 failed"; }
ossl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 \
  -subj "/CN=Quillpost Test CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
ossl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=localhost"
printf '%s\n' "subjectAltName=DNS:localhost" "basicConstraints=CA:false" \
  "extendedKeyUsage=serverAuth" "crlDistributionPoints=URI:$crl_url" >server.ext
ossl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem \
  -days 30 -extfile server.ext
# The same from the authority, but its list is not where the certificate
# says: whether it was revoked cannot be known.
sed "s|$crl_name|missing-$crl_name|" server.ext >unchecked.ext
ossl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out unchecked.pem \
  -days 30 -extfile unchecked.ext
# An empty list from the authority: nothing it issued is revoked.
mkdir -p ca && : >ca/index.txt && echo 01 >ca/crlnumber
printf '%s\n' "[ca]" "default_ca=test" "[test]" "database=$work/ca/index.txt" \
  "crlnumber=$work/ca/crlnumber" "default_md=sha256" "default_crl_days=30" >ca.cnf
ossl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem -out ca.crl.pem
ossl crl -in ca.crl.pem -outform DER -out "crl/$crl_name"
# One the store does not know.
ossl req -x509 -newkey rsa:2048 -nodes -keyout stranger.key -out stranger.pem -days 30 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost"
# One from an authority the store does not know, as an intercepting proxy's.
ossl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 30 \
  -subj "/CN=Unknown Test CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
ossl x509 -req -in server.csr -CA other-ca.pem -CAkey other-ca.key -CAcreateserial \
  -out foreign.pem -days 30 -extfile server.ext

# The authority into the system root store of the prefix, as the registry
# holds it: the certificate property (32), its length, then the DER bytes.
openssl x509 -in ca.pem -outform DER -out ca.der
thumbprint=$(openssl x509 -in ca.der -inform DER -noout -fingerprint -sha1 | sed 's/.*=//; s/://g')
le32() { printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'; }
blob="$(le32 32)$(le32 1)$(le32 "$(stat -c %s ca.der)")$(od -An -v -tx1 ca.der | tr -d ' \n')"
trusted_key="HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\$thumbprint"
"$wine_run" reg add "$trusted_key" /v Blob /t REG_BINARY /d "$blob" /f >/dev/null 2>&1 ||
  fail "could not add the authority to the prefix's store"

# --- Runs -------------------------------------------------------------------
mkdir -p run
cp "$exe" run/Quillpost.exe
printf '[lanzouyun]\r\nusername=u\r\npassword=S3cretPW\r\n' >run/设置.ini
head -c 5000 /dev/urandom >"run/发布.bin"
export QUILLPOST_TEST_TIMEOUT_SECONDS=20

# serve CERT KEY: the emulator behind TLS with this certificate, named as
# localhost (Wine matches no address in a certificate).
serve() {
  [ -z "$emulator_pid" ] || { kill "$emulator_pid"; wait "$emulator_pid" 2>/dev/null || true; }
  rm -f requests
  serve_emulator ready "$emulator" --account "u:S3cretPW" --tls-cert "$1" --tls-key "$2" \
    --origin-host localhost --log requests
}
origin() { origin_in ready "$1"; }
# run CODE: publish the file; the program must end by itself with CODE.
run() {
  local rc=0
  (cd run && timeout 120 "$wine_run" "$(windows_path "$work/run/Quillpost.exe")" --terminal 发布.bin) \
    >stdout 2>stderr </dev/null || rc=$?
  [ "$rc" -ne 124 ] || fail "still running after two minutes"
  [ "$rc" -eq "$1" ] || fail "exit code $rc, not $1"
}

serve server.pem server.key
run 0
link=$(out)
case "$link" in
  https://localhost:*/?*) ;;
  *) fail "standard output holds '$link', not an https share link" ;;
esac
curl -sf --cacert ca.pem "$link" -o downloaded || fail "the link does not download"
cmp -s "run/发布.bin" downloaded || fail "the link serves other bytes"
grep -qF '"target":"/fileup.php"' requests || fail "no upload reached the emulator"

# refused CERT KEY: the run fails naming the certificate, and nothing of
# ours (no cookie, no password, no upload) reached the server.
refused() {
  serve "$1" "$2"
  run 1
  err | grep -qF "服务器的证书未通过验证" || fail "$1: the certificate is not named as the cause"
  ! grep -qiE '"cookie"|S3cretPW|"method":"POST"' requests 2>/dev/null ||
    fail "$1: something of ours reached the server: $(cat requests)"
}
refused stranger.pem stranger.key
refused foreign.pem server.key
refused unchecked.pem server.key
echo "wine tls e2e: ok"
