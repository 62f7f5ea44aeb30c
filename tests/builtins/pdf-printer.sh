#!/usr/bin/env bash
# Makes a CUPS queue that prints into PDF files the default printer, so that Wine (which
# takes its printers and its default from CUPS) prints there and a test can read the
# result back with pdftotext. Starts the CUPS scheduler when it is not running (CI
# machines have no service manager). Safe to run again; fails loudly when a piece is
# missing, so that the printing test cannot pass without having printed.
#
#   pdf-printer.sh OUTPUT_FOLDER
#
# The queue writes every job into OUTPUT_FOLDER as "<document name>.pdf".
set -euo pipefail

out=${1:?usage: pdf-printer.sh OUTPUT_FOLDER}
queue=KelvornPDF
instance=kelvorn   # the backend reads /etc/cups/cups-pdf-<instance>.conf
backend=/usr/lib/cups/backend/cups-pdf
ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd

fail() {
  echo "pdf-printer: $*" >&2
  exit 1
}

for tool in cupsd lpadmin lpstat cupsenable cupsaccept pdftotext; do
  command -v "$tool" >/dev/null || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-deps.sh installs it)"
done
[[ -x $backend ]] || fail "the CUPS-PDF backend $backend is missing"
[[ -f $ppd ]] || fail "the CUPS-PDF driver $ppd is missing"
((EUID == 0)) || [[ -w /etc/cups ]] || fail "setting up a queue needs root"

scheduler_running() { lpstat -r 2>/dev/null | grep -q "is running"; }

if ! scheduler_running; then
  mkdir -p /run/cups
  # cupsd puts itself in the background once its sockets listen.
  cupsd || fail "cupsd did not start"
  for _ in $(seq 50); do
    scheduler_running && break
    sleep 0.2
  done
  scheduler_running || fail "the CUPS scheduler does not answer"
fi

mkdir -p "$out"
chmod 1777 "$out"
# The backend runs as root and writes the file for the job's owner; the folder is fixed
# here rather than under the owner's home.
cat >"/etc/cups/cups-pdf-$instance.conf" <<EOF
Out $out
AnonDirName $out
UserPrefix 0
Label 0
TitlePref 1
EOF

if ! lpstat -v "$queue" >/dev/null 2>&1; then
  lpadmin -p "$queue" -v "cups-pdf:/$instance" -P "$ppd" -E || fail "lpadmin could not create $queue"
fi
cupsenable "$queue"
cupsaccept "$queue"
lpadmin -d "$queue" || fail "lpadmin could not make $queue the default"
[[ "$(lpstat -d 2>/dev/null)" == *": $queue" ]] || fail "$queue is not the default printer: $(lpstat -d 2>&1)"
echo "pdf-printer: $queue is the default printer, writing into $out"
