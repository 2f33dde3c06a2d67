#!/usr/bin/env bash
# The cable driver's installation package, test-signed on Linux:
# ZuvioVirtualCable.sys (the stripped image of driver-windows-build.sh),
# ZuvioVirtualCable.inf, a test certificate made here (ZuvioTest.cer, to be
# trusted on the test machine) and the image signed with it by osslsigncode
# (Authenticode, SHA-256). The signature is verified against the certificate.
# What stays Windows-only (the catalog from inf2cat, trusting the certificate,
# pnputil and devcon) is in README.md, "The cable driver (Windows)".
# `make driver-package` runs this; `make test` runs it as a check.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || { echo "driver-package: $tool missing (make deps)"; exit 1; }
done

image="$BUILD_DIR/windows-check/driver-sys/ZuvioVirtualCable.sys"
# Rebuild the image only when a driver source is newer than it.
if [ ! -f "$image" ] || [ -n "$(find driver scripts/test.d/driver-windows-build.sh -newer "$image" -type f | head -1)" ]; then
  bash scripts/test.d/driver-windows-build.sh "$BUILD_DIR" >/dev/null
fi

out="$BUILD_DIR/driver-package"
rm -rf "$out"
mkdir -p "$out/key"
cp driver/ZuvioVirtualCable.inf "$out/"

# A fresh self-signed code-signing certificate for this package only.
openssl req -x509 -newkey rsa:3072 -nodes -sha256 -days 90 \
  -subj "/CN=Zuvio Test Signing" \
  -addext "basicConstraints=critical,CA:FALSE" \
  -addext "keyUsage=critical,digitalSignature" \
  -addext "extendedKeyUsage=codeSigning" \
  -keyout "$out/key/ZuvioTest.key" -out "$out/key/ZuvioTest.pem" 2>/dev/null
openssl x509 -in "$out/key/ZuvioTest.pem" -outform der -out "$out/ZuvioTest.cer"

osslsigncode sign -h sha256 -n "Zuvio Virtual Cable" \
  -certs "$out/key/ZuvioTest.pem" -key "$out/key/ZuvioTest.key" \
  -in "$image" -out "$out/ZuvioVirtualCable.sys" >/dev/null

verify=$(osslsigncode verify -CAfile "$out/key/ZuvioTest.pem" -in "$out/ZuvioVirtualCable.sys" 2>&1) ||
  { echo "driver-package: the signature does not verify:"; echo "$verify"; exit 1; }
grep -q "Signature verification: ok" <<<"$verify" ||
  { echo "driver-package: the signature does not verify:"; echo "$verify"; exit 1; }
grep -q "Zuvio Test Signing" <<<"$verify" ||
  { echo "driver-package: the image is not signed by the package's certificate"; exit 1; }
# The unsigned image does not pass as signed (the check can fail).
if osslsigncode verify -CAfile "$out/key/ZuvioTest.pem" -in "$image" >/dev/null 2>&1; then
  echo "driver-package: the unsigned image verifies as signed"; exit 1
fi

echo "driver-package: $out: ZuvioVirtualCable.sys (test-signed, $(stat -c %s "$out/ZuvioVirtualCable.sys") bytes), ZuvioVirtualCable.inf, ZuvioTest.cer"
