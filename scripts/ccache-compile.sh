#!/bin/sh
# The compiler launcher of a build through ccache (CMakeLists.txt):
#   ccache-compile.sh CCACHE BASE-FOLDER COMPILER ARGS...
# Debian's ccache 4.7 takes settings for one compile from the environment
# only, where they replace the configuration's. The sloppiness is therefore
# read from the user's configuration at each compile, not when the build was
# configured, so that a change to ccache.conf counts from the next compile
# on; __DATE__ and __TIME__ are ignored on top of it (see CMakeLists.txt).
ccache=$1
base=$2
shift 2
sloppiness=$("$ccache" --get-config sloppiness 2>/dev/null | tr -s ', ' ',,')
sloppiness=${sloppiness#,}
sloppiness=${sloppiness%,}
case ",$sloppiness," in
  *,time_macros,*) ;;
  *) sloppiness="${sloppiness:+$sloppiness,}time_macros" ;;
esac
export CCACHE_BASEDIR="$base" CCACHE_SLOPPINESS="$sloppiness"
exec "$ccache" "$@"
