# Shared by test.sh and run.sh: the package list and the formatting check.

kiv_install_packages()
{
	local missing=()
	while read -r pkg; do
		[ -n "$pkg" ] || continue
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
	done < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' packages.txt)
	[ ${#missing[@]} -gt 0 ] || return 0
	echo "Installing: ${missing[*]}"
	local sudo=""
	[ "$(id -u)" -eq 0 ] || sudo=sudo
	$sudo apt-get update -q
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

kiv_check_format()
{
	local files
	mapfile -t files < <(git ls-files -- '*.h' '*.cpp' 2>/dev/null || find include src platform tools tests bench -name '*.h' -o -name '*.cpp')
	[ ${#files[@]} -gt 0 ] || return 0
	clang-format --dry-run --Werror "${files[@]}"
}
