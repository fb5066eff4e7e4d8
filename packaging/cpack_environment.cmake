# SPDX-License-Identifier: MIT
# Read by cpack before it makes a package: the source date the build folder
# was configured with, for the archive members' times.
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PORTTIME_SOURCE_DATE_EPOCH})
