# The longest tests, started first. CTest runs tests side by side in descending COST; in a
# build tree without the timings of an earlier run (a fresh one, as CI's may be) every cost is
# 0 and the tests start in the order of their numbers, so that a long test numbered late runs
# on alone after the others have ended. The figures are seconds under the sanitizers, 15 tests
# at once; only their order counts. CTest passes over a name that no longer exists: keep the
# list to the tests that still take longest (Testing/Temporary/CTestCostData.txt of a build
# tree holds their times).
foreach(entry
    "ChainCrossCheck.ComparesTheWholeResultListAndEveryDigestOfTheRecord=191"
    "ChainCrossCheck.AgreesOnAShortChainAndFindsWhatWasAlteredByHand=171"
    "ChainStatusCrossCheck.IsShownWhileItRunsAndKeptInTheRecord=118"
    "ChainTamper.EveryChangeIsRemadeOrNamed=118"
    "ChainTamper.KilledAsStage1EndsTheListIsNeverAppendedAgain=112"
    "ChainTamper.AStraySeedAndAPartialCrossCheckKeepTheRecordWhole=110"
    "StepCount.EveryFormOfTheSearchCountsTheStepsOfSearchcount=108"
    "Cases/MpiStoppedRank.EndsTheJobUnlessItComesBack/Rank1ForGood=60"
    "Cases/MpiStoppedRank.EndsTheJobUnlessItComesBack/Rank0ForGood=60"
    "Cases/MpiStoppedRank.EndsTheJobUnlessItComesBack/Rank2For3000ms=60"
    "Cases/MpiStoppedRank.EndsTheJobUnlessItComesBack/Rank0For3000ms=60"
    "Cases/MpiStoppedRank.EndsTheJobUnlessItComesBack/EveryRankFor12000ms=60"
    "StepCount.ACountThatIsNotTheCheckpointsGivesUnknown=102"
    "ChainRecord.GivesTheStepsOfEachExplorersSearch=100"
    "FullDisk.ParallelStage1StopsWith28AndResumesWithTheSequentialList=95"
    "ChainTamper.AnInputSwappedAsTheProgramReadsIsNamed=85"
    "On/ParallelRun.Stage1ListIsTheSequentialOneByteForByte/Mpi=83"
    "Parallel.PlainIndexGivesTheSameFilesAndMessages=80"
    "StepCount.ASequentialRunKilledAfterItsSavesCountsEveryStepOnce=79"
    "StepCount.AParallelRunKilledAndResumedElsewhereCountsEveryStepOnce=71"
    "ChainTamper.AFullDiskIsSaidAndLeavesNoTemporaryFile=71"
    "ChainRecheck.IsRecordedBesideTheCrossCheck=65"
    "ChainPlot.DrawsATimelineOfEveryRun=60"
    "EndReport.EveryProgramListsTheDigestsOfWhatItReadAndWrote=54"
    "On/ParallelRun.Stage1ListIsTheSequentialOneByteForByte/Threads=51"
    "Mpi.AHaltedJobOutwaitsTheWatch=30")
  string(FIND "${entry}" "=" at REVERSE)
  string(SUBSTRING "${entry}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${entry}" ${at} -1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
