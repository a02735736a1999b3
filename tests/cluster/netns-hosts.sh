# shellcheck shell=bash
# Sourced by the several-host tests: HOSTS hosts made of network namespaces on this machine,
# each with one address on a bridge of their own (the bridge sits in a namespace of its own
# too), so that nothing outside the namespaces this creates is touched: no address, interface
# or rule of the machine's own network.
#
#   netnsCanRun                 empty when namespaces can be made here, else the reason
#   netnsStart PREFIX COUNT     makes PREFIX-br and PREFIX-h1 .. PREFIX-hCOUNT; host I has the
#                               address 10.213.0.I/24 (NETNS_NET) and its own hostname hI
#   netnsAgent FILE             writes the rsh agent for Open MPI (plm_rsh_agent): "FILE ADDRESS
#                               COMMAND ..." runs COMMAND in the namespace of that address
#   netnsPids I                 the processes in host I's namespace
#   netnsKillHost I             SIGKILL to every process in host I's namespace
#   netnsCut I / netnsUncut I   drop / let through every packet of host I (nftables, inside it)
#   netnsStop                   kills what runs in the namespaces and deletes them

NETNS_NET=10.213.0
netns_prefix=""
netns_count=0

netnsCanRun() {
  local tool
  [[ $(id -u) -eq 0 ]] || { echo "network namespaces need root"; return; }
  for tool in ip nft unshare; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (Debian packages: iproute2 nftables)"; return; }
  done
  ip netns add "words-probe-$$" 2>/dev/null || { echo "this machine cannot make network namespaces"; return; }
  ip netns del "words-probe-$$"
}

netnsStart() {
  netns_prefix=$1 netns_count=$2
  local p=$1 i
  ip netns add "$p-br" || return 1
  ip -n "$p-br" link set lo up
  ip -n "$p-br" link add br0 type bridge
  ip -n "$p-br" link set br0 up
  for ((i = 1; i <= netns_count; i++)); do
    ip netns add "$p-h$i" || return 1
    ip -n "$p-h$i" link set lo up
    ip -n "$p-br" link add "port$i" type veth peer name eth0 netns "$p-h$i" || return 1
    ip -n "$p-br" link set "port$i" master br0 up
    ip -n "$p-h$i" addr add "$NETNS_NET.$i/24" dev eth0
    ip -n "$p-h$i" link set eth0 up
  done
  # every link up before anything starts
  local n
  for ((i = 1; i <= netns_count; i++)); do
    for ((n = 0; n < 100; n++)); do
      [[ $(ip -n "$p-h$i" -br link show eth0) == *" UP "* ]] && break
      sleep 0.1
    done
    [[ $(ip -n "$p-h$i" -br link show eth0) == *" UP "* ]] || { echo "host $i's link did not come up"; return 1; }
  done
}

netnsAgent() {
  cat >"$1" <<AGENT
#!/bin/bash
# Open MPI's remote agent for the hosts of this test: "agent ADDRESS COMMAND ..." runs COMMAND
# in the namespace whose address ADDRESS is, under a hostname of its own (hI), as ssh would.
host=\$1
shift
i=\${host##*.}
exec ip netns exec "$netns_prefix-h\$i" unshare --uts /bin/sh -c "hostname h\$i && exec /bin/sh -c \"\\\$0\"" "\$*"
AGENT
  chmod +x "$1"
}

netnsPids() { ip netns pids "$netns_prefix-h$1" 2>/dev/null; }

netnsKillHost() {
  local pid
  for pid in $(netnsPids "$1"); do kill -KILL "$pid" 2>/dev/null; done
}

netnsCut() {
  ip netns exec "$netns_prefix-h$1" nft -f - <<NFT
table inet cut {
  chain input { type filter hook input priority 0; policy drop; iifname "lo" accept; }
  chain output { type filter hook output priority 0; policy drop; oifname "lo" accept; }
}
NFT
}

netnsUncut() { ip netns exec "$netns_prefix-h$1" nft delete table inet cut; }

netnsStop() {
  [[ -n $netns_prefix ]] || return 0
  local i n
  for ((n = 0; n < 50; n++)); do
    local left=0
    for ((i = 1; i <= netns_count; i++)); do
      [[ -n $(netnsPids "$i") ]] && { left=1; netnsKillHost "$i"; }
    done
    ((left)) || break
    sleep 0.1
  done
  for ((i = 1; i <= netns_count; i++)); do ip netns del "$netns_prefix-h$i" 2>/dev/null; done
  ip netns del "$netns_prefix-br" 2>/dev/null
  netns_prefix=""
}
