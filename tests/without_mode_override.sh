#!/bin/sh
# Runs a command as a user would meet file modes: as root, without the capabilities that let root
# read and write any file whatever its mode (setpriv, in util-linux); as anyone else, as it is.
if [ "$(id -u)" = 0 ]; then
  exec setpriv --bounding-set=-dac_override,-dac_read_search,-fowner "$@"
fi
exec "$@"
