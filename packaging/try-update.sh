#!/bin/sh
# A firmware update without hardware and without the firmware server: a test
# authority signs a certificate for localhost, tests/update/fw_server.py serves
# version 1.6 over HTTPS with it, and the simulated controller running 1.5 is
# updated from there by ctrltool_cli_sim (or, with --window, by the window of
# ctrltool_sim: Advanced, then the firmware button).
#
# Everything lives in a scratch folder that is removed at the end: the
# kvctrl.conf and ctrlsim.conf the programs read from their working folder,
# the authority, and a station history of its own, so the user's history
# gets no entry from a try. --keep leaves the folder for a look.
#
# --serve DIR only sets up the server in DIR, writes DIR/kvctrl.conf once it
# listens, and serves until it is stopped (packaging/screenshots.sh drives
# the window against it). --image-bytes N: the firmware's size (30000).
#
#   BUILD=build packaging/try-update.sh [--window] [--keep] [--serve DIR] [--image-bytes N]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
window=0
keep=0
serve=""
image_bytes=30000
usage() { echo "usage: $0 [--window] [--keep] [--serve DIR] [--image-bytes N]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case $1 in
        --window) window=1 ;;
        --keep) keep=1 ;;
        --serve) [ $# -ge 2 ] || usage; serve=$2; shift ;;
        --image-bytes) [ $# -ge 2 ] || usage; image_bytes=$2; shift ;;
        *) usage ;;
    esac
    shift
done
cli=$build/cli/ctrltool_cli_sim
if [ -z "$serve" ]; then
    for program in "$cli" $( [ $window = 1 ] && echo "$build/app/ctrltool_sim" ); do
        [ -x "$program" ] || { echo "$program is not built (make try-update builds it)" >&2; exit 2; }
    done
    dir=$(mktemp -d "${TMPDIR:-/tmp}/ctrltool-try-update.XXXXXX")
else
    dir=$(cd "$serve" && pwd)
    keep=1
fi

server=""
finish() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    if [ $keep = 1 ]; then
        [ -n "$serve" ] || echo "kept: $dir"
    else
        rm -rf "$dir"
    fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# The authority and the server's certificate, as the tests make them: the
# client checks both the chain and the name, so the name is localhost.
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    > "$dir/server.ext"
# shellcheck disable=SC2086  # $ec is a list of options
{
    openssl req -x509 $ec -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 1 -subj "/CN=ctrltool try-update authority"
    openssl req $ec -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=localhost"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
        -out "$dir/server.pem" -days 1 -extfile "$dir/server.ext"
} >"$dir/openssl.log" 2>&1 || { cat "$dir/openssl.log" >&2; exit 1; }

# The server's two replies: the newest version, and the image as the server
# sends it (hex digits with spaces) with its trailer: the 16 marker bytes a
# site without FW_IMAGE_MARKER expects, then a 16-byte XOR checksum of all
# that comes before it.
python3 - "$dir" "$image_bytes" <<'EOF'
import json, os, random, sys
d = sys.argv[1]
firmware = bytes(random.Random(1).randrange(256) for _ in range(int(sys.argv[2])))
marker = bytes((0x5A + 0x1B * j) % 256 for j in range(16))
body = firmware + marker
checksum = bytearray(16)
for k, b in enumerate(body):
    checksum[k % 16] ^= b
image = body + bytes(checksum)
with open(os.path.join(d, "reply-VERSION"), "w") as f:
    json.dump({"ver": "1.6"}, f)
with open(os.path.join(d, "reply-FIRMWARE"), "w") as f:
    json.dump({"data": " ".join("%02X" % b for b in image)}, f)
with open(os.path.join(d, "control.json"), "w") as f:
    json.dump({"mode": "reply", "status": 200,
               "replies": {"VERSION": os.path.join(d, "reply-VERSION"),
                           "FIRMWARE": os.path.join(d, "reply-FIRMWARE")}}, f)
EOF

python3 "$root/tests/update/fw_server.py" --cert "$dir/server.pem" --key "$dir/server.key" \
    --control "$dir/control.json" --log "$dir/requests.log" --port-file "$dir/port" &
server=$!
tries=0
until [ -s "$dir/port" ]; do
    tries=$((tries + 1))
    [ $tries -le 100 ] || { echo "the firmware server did not start" >&2; exit 1; }
    sleep 0.1
done
port=$(cat "$dir/port")

# Written whole and then renamed: a program started on it finds it complete.
cat > "$dir/kvctrl.conf.tmp" <<EOF
FW_SERVER_HOST=localhost:$port
FW_SERVER_CA_FILE=$dir/ca.pem
HISTORY_FILE=$dir/history.sqlite
EOF
mv "$dir/kvctrl.conf.tmp" "$dir/kvctrl.conf"
if [ -n "$serve" ]; then
    wait "$server"
    exit
fi
# An ID of its own keeps this controller's lock apart from a running demo's.
cat > "$dir/ctrlsim.conf" <<EOF
SIM_PRODUCT=KVB
SIM_ID=20261218
SIM_FIRMWARE=1.5
SIM_NEXT_FIRMWARE=1.6
SIM_LATENCY_US=200
SIM_TOUCHES=moving
EOF

cd "$dir"
echo "firmware server: https://localhost:$port, authority $dir/ca.pem (kvctrl.conf in $dir)"
if [ $window = 1 ]; then
    echo "In the window: Advanced, then \"Download Firmware\". Close the window to end."
    "$build/app/ctrltool_sim"
else
    echo "\$ ctrltool_cli_sim info"
    "$cli" info
    echo "\$ ctrltool_cli_sim update"
    "$cli" update
fi
echo "\$ ctrltool_cli_sim history"
"$cli" history
