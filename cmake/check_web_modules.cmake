# Run as a script (-DWEB=<web folder>) before the web build: web/node_modules must have been installed from the
# committed lock, or the build would quietly use other package versions.
set(lock ${WEB}/package-lock.json)
set(stamp ${WEB}/node_modules/.setup-lock-sha256)
set(hidden ${WEB}/node_modules/.package-lock.json)
set(fix "run bash scripts/setup.sh (it runs npm ci in web/)")

if(NOT EXISTS ${WEB}/node_modules/vite/bin/vite.js OR NOT EXISTS ${WEB}/node_modules/typescript/bin/tsc)
    message(FATAL_ERROR "web/node_modules is missing: ${fix}")
endif()
if(EXISTS ${stamp})
    file(SHA256 ${lock} want)
    file(READ ${stamp} have)
    string(STRIP "${have}" have)
    if(NOT have STREQUAL want)
        message(FATAL_ERROR "web/node_modules was installed from another package-lock.json: ${fix}")
    endif()
elseif(NOT EXISTS ${hidden} OR ${lock} IS_NEWER_THAN ${hidden})
    # Installed by hand (npm ci or npm install): npm's own record must be newer than the lock.
    message(FATAL_ERROR "web/node_modules is older than package-lock.json: ${fix}")
endif()
