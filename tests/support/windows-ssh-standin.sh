#!/bin/bash
# Stand-in for ssh to a Windows host, for tests: skips ssh's options and the host
# and answers the remote command the way a Windows host does, on local paths
# (a Windows folder here is a local path with "/" written as "\").
# Set OV_STANDIN_RSYNC=1 for a host that has rsync, OV_STANDIN_NO_TAR=1 for one
# without tar, OV_STANDIN_FREE to the free bytes its drive reports (without it
# the drive does not exist), and OV_STANDIN_POSIX_SHELL=1 for one whose login
# shell answers POSIX tests (cmd refuses them).
set -u

while [ $# -gt 0 ]; do
    case "$1" in
    -F | -o | -p | -i | -l) shift 2 ;;
    --) shift; break ;;
    -*) shift ;;
    *) break ;;
    esac
done
shift # the host
command="$*"

case "$command" in
"where tar")
    if [ -n "${OV_STANDIN_NO_TAR:-}" ]; then
        printf 'INFO: Could not find files for the given pattern(s).\r\n'
    else
        printf 'C:\\Windows\\System32\\tar.exe\r\n'
    fi
    exit 0
    ;;
'if exist "'*'" (echo QX_W) else (mkdir "'*)
    folder=${command#'if exist "'}
    folder=${folder%%'"'*}
    folder=${folder//\\//}
    # Like cmd's mkdir, creates missing parents; errors go to nul.
    if [ -d "$folder" ] || mkdir -p "$folder" 2>/dev/null; then
        printf 'QX_W\r\n'
        exit 0
    fi
    exit 1
    ;;
'if exist "'*'" (echo QX_EXISTS) else (echo QX_ABSENT)')
    path=${command#'if exist "'}
    path=${path%%'"'*}
    path=${path//\\//}
    if [ -e "$path" ] || [ -L "$path" ]; then
        printf 'QX_EXISTS\r\n'
    else
        printf 'QX_ABSENT\r\n'
    fi
    exit 0
    ;;
'powershell -NoProfile -Command "(Get-PSDrive -Name '*').Free"')
    if [ -n "${OV_STANDIN_FREE:-}" ]; then
        printf '%s\r\n' "$OV_STANDIN_FREE"
        exit 0
    fi
    drive=${command#*-Name }
    drive=${drive%').Free"'}
    printf "Get-PSDrive : Cannot find drive. A drive with the name '%s' does not exist.\r\n" "$drive" >&2
    exit 1
    ;;
"where rsync")
    if [ -n "${OV_STANDIN_RSYNC:-}" ]; then
        printf 'C:\\Program Files\\cwRsync\\bin\\rsync.exe\r\n'
    else
        printf 'INFO: Could not find files for the given pattern(s).\r\n'
    fi
    exit 0
    ;;
'tar -xf - -C "'*'"')
    folder=${command#'tar -xf - -C "'}
    folder=${folder%'"'}
    folder=${folder//\\//}
    if [ ! -d "$folder" ]; then
        # Read the whole stream first, so the local tar ends normally.
        cat >/dev/null
        printf 'tar.exe: could not chdir to '\''%s'\''\r\n' "$folder" >&2
        exit 1
    fi
    exec tar -xf - -C "$folder"
    ;;
"powershell -NoProfile -Command \"(Get-ChildItem -LiteralPath '"*)
    literal=${command#*-LiteralPath \'}
    literal=${literal%\' -Recurse -File*}
    for quote in "'" '‘' '’' '‚' '‛'; do
        literal=${literal//"$quote$quote"/"$quote"}
    done
    path=${literal//\\//}
    # Measure-Object prints nothing for a missing folder or one without files.
    if [ -d "$path" ]; then
        sum=$(find "$path" -type f -printf '%s\n' | awk '{ s += $1 } END { if (NR) print s }')
        [ -n "$sum" ] && printf '%s\r\n' "$sum"
    fi
    exit 0
    ;;
"if [ "* | "for "*)
    if [ -z "${OV_STANDIN_POSIX_SHELL:-}" ]; then
        case "$command" in
        "for "*) printf 'n was unexpected at this time.\r\n' >&2 ;;
        *) printf "'[' is not recognized as an internal or external command,\r\noperable program or batch file.\r\n" >&2 ;;
        esac
        exit 1
    fi
    exec /bin/sh -c "$command"
    ;;
*)
    # Anything else (rsync's server side) runs here, as a login shell would run it.
    exec /bin/sh -c "$command"
    ;;
esac
