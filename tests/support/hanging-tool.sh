#!/bin/sh
# Stand-in for an outside program (du, git, tar) that never ends by itself, for
# tests: writes its process id to $OV_HANGING_PID_FILE once it runs, then waits
# until it is ended. A minute at most, should nothing end it.
echo $$ >"$OV_HANGING_PID_FILE.tmp" && mv "$OV_HANGING_PID_FILE.tmp" "$OV_HANGING_PID_FILE"
exec sleep 60
