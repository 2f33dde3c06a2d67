#!/usr/bin/env bash
# Build check of the cable driver for Windows, which cannot be loaded here:
# cross-compiles the portable core and the glue in driver/windows with
# mingw-w64 into ZuvioVirtualCable.sys (native subsystem, entry DriverEntry,
# no C runtime) and checks the image: it imports only from ntoskrnl.exe,
# portcls.sys, ks.sys and hal.dll, carries no C++ runtime, exception or RTTI
# symbols, every routine that takes one of the cable's spin locks raises to
# dispatch level (KeAcquireSpinLockRaiseToDpc), and the shipped copy carries
# no debug sections and no symbol table. Loading the driver needs Windows
# (README, "The cable driver"); tests/driver/image runs the image in a
# user-mode loader.
# ZUVIO_CABLE_VARIANT=no-offload builds the bring-up variant of
# driver/cable_build.h into windows-check/driver-sys-no-offload instead.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${1:-build}
CXX=x86_64-w64-mingw32-g++
DLLTOOL=x86_64-w64-mingw32-dlltool
OBJDUMP=x86_64-w64-mingw32-objdump
NM=x86_64-w64-mingw32-nm
STRIP=x86_64-w64-mingw32-strip
for tool in "$CXX" "$DLLTOOL" "$OBJDUMP" "$NM" "$STRIP"; do
  command -v "$tool" >/dev/null || { echo "driver-windows-build: $tool missing (make deps)"; exit 1; }
done
DDK=$("$CXX" -print-sysroot 2>/dev/null)/include/ddk
[ -d "$DDK" ] || DDK=/usr/share/mingw-w64/include/ddk
[ -f "$DDK/portcls.h" ] || { echo "driver-windows-build: mingw-w64 DDK headers missing ($DDK)"; exit 1; }

variant=${ZUVIO_CABLE_VARIANT:-}
case "$variant" in
  "") out="$BUILD_DIR/windows-check/driver-sys"; variant_flags=() ;;
  no-offload) out="$BUILD_DIR/windows-check/driver-sys-no-offload"; variant_flags=(-DZUVIO_CABLE_NO_OFFLOAD) ;;
  *) echo "driver-windows-build: unknown ZUVIO_CABLE_VARIANT $variant"; exit 1 ;;
esac
rm -rf "$out"
mkdir -p "$out"
flags=(-std=c++20 -O2 -Wall -Wextra -Werror -I. -isystem "$DDK"
  -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
  -mno-red-zone -fno-builtin-malloc
  -D_WIN32_WINNT=0x0A00 -DNTDDI_VERSION=0x0A000000 -DUNICODE -DZUVIO_KERNEL_BUILD
  # mingw-w64's wdm.h and intrin.h both define these two.
  -D__INTRINSIC_DEFINED_InterlockedBitTestAndSet -D__INTRINSIC_DEFINED_InterlockedBitTestAndReset
  "${variant_flags[@]}")

objects=()
for src in driver/*.cpp driver/windows/*.cpp; do
  obj="$out/$(basename "$(dirname "$src")")_$(basename "${src%.cpp}").o"
  "$CXX" "${flags[@]}" -c "$src" -o "$obj"
  objects+=("$obj")
done
# Import libraries made from the committed .def files: portcls.sys has none in
# mingw-w64, and its ntoskrnl one lacks a few Windows 8.1 exports.
"$DLLTOOL" --def driver/windows/portcls.def --output-lib "$out/libportcls.a" --kill-at
"$DLLTOOL" --def driver/windows/ntoskrnl_extra.def --output-lib "$out/libntoskrnl_extra.a" --kill-at

# Linked with its symbols for the checks below; shipped stripped.
linked="$out/unstripped/ZuvioVirtualCable.sys"
sys="$out/ZuvioVirtualCable.sys"
mkdir -p "$out/unstripped"
"$CXX" -nostdlib -nostartfiles -shared -o "$linked" "${objects[@]}" \
  -Wl,--subsystem,native -Wl,--entry,DriverEntry -Wl,--image-base,0x140000000 \
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--gc-sections -Wl,--exclude-all-symbols \
  -L"$out" -lportcls -lntoskrnl -lntoskrnl_extra -lhal -lks -lksguid -lgcc

"$STRIP" --strip-all -o "$sys" "$linked"

dump=$("$OBJDUMP" -p "$sys")
grep -q 'Subsystem.*0*1[[:space:]]*(Native)\|Subsystem[[:space:]]*00000001' <<<"$dump" ||
  { echo "driver-windows-build: $sys is not a native-subsystem image"; exit 1; }
dlls=$(grep -E '^[[:space:]]*DLL Name:' <<<"$dump" | awk '{print tolower($3)}' | sort -u)
[ -n "$dlls" ] || { echo "driver-windows-build: no import table found in $sys"; exit 1; }
bad=$(grep -v -x -E 'ntoskrnl\.exe|portcls\.sys|ks\.sys|hal\.dll' <<<"$dlls" || true)
[ -z "$bad" ] || { echo "driver-windows-build: $sys imports from: $bad"; exit 1; }
symbols=$("$NM" "$linked" 2>/dev/null || true)
runtime=$(grep -E '__cxa_(throw|begin_catch|allocate_exception)|_Unwind_Resume|__gxx_personality|_ZTI|_ZTS|__dynamic_cast|operator new\[\]|_Znwm|_Znam' <<<"$symbols" || true)
[ -z "$runtime" ] || { echo "driver-windows-build: C++ runtime, exception or RTTI symbols:"; echo "$runtime"; exit 1; }

# The spin locks: the image imports the raising acquire and its release, and
# each routine of the core that takes a stream or cable lock calls the acquire
# itself (an inlined bare flag would spin at passive level with a timer routine
# waiting behind it on the same processor).
for routine in KeAcquireSpinLockRaiseToDpc KeReleaseSpinLock; do
  grep -q -E "^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+$routine\$" <<<"$dump" ||
    { echo "driver-windows-build: $sys does not import $routine"; exit 1; }
done
raising=$("$OBJDUMP" -d -C --no-show-raw-insn "$linked" | awk '
  /^[0-9a-f]+ <.*>:$/ { name = $0; sub(/^[0-9a-f]+ </, "", name); sub(/>:$/, "", name); next }
  /__imp_KeAcquireSpinLockRaiseToDpc/ { print name }' | sort -u)
for routine in 'zuvio::CableWrite(' 'zuvio::CableRead(' 'zuvio::CableRelease(' \
  'zuvio::CableStream::GetPosition(' 'zuvio::CableStream::OnTimer(' \
  'zuvio::CableStream::SetState(' 'zuvio::CableStream::SetWritePacket(' \
  'zuvio::CableStream::GetPacketCount(' 'zuvio::CableStream::GetPresentationPosition('; do
  grep -q -F "$routine" <<<"$raising" ||
    { echo "driver-windows-build: $routine takes a spin lock without raising to dispatch level"; exit 1; }
done
if "$OBJDUMP" -d "$linked" | grep -q -E 'mov[[:space:]]+%[a-z0-9]+,%cr8'; then
  echo "driver-windows-build: the image writes CR8 itself instead of using the kernel's lock routines"; exit 1
fi

# The shipped image: no debug sections, no symbol table.
debug=$("$OBJDUMP" -h "$sys" | awk '$2 ~ /^\.debug/ {print $2}')
[ -z "$debug" ] || { echo "driver-windows-build: $sys keeps debug sections:" $debug; exit 1; }
[ -z "$("$NM" "$sys" 2>/dev/null || true)" ] || { echo "driver-windows-build: $sys keeps its symbol table"; exit 1; }

imports=$(awk '/DLL Name:/{dll=$3} /^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+[A-Za-z_]/{print dll": "$3}' <<<"$dump" | sort)
echo "driver-windows-build: $sys $(stat -c %s "$sys") bytes, imports from $(tr '\n' ' ' <<<"$dlls")"
echo "$imports" > "$out/imports.txt"
echo "driver-windows-build: $(wc -l <"$out/imports.txt") imported functions (list in $out/imports.txt)"
